// The one-to-many search over the groups in memory, with the fake engine
// scoring each template by the bytes it was made with.
#include "shared_state.h"
#include "template_search.h"
#include "template_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <set>
#include <sstream>

using namespace dactilox;
using namespace dactilox::test;

namespace {

// kSlot picks the result slot the searches write into; kContext is handed to the engine and comes
// back as "ctx 31" in the recorded engine calls.
constexpr int kSlot = 2, kContext = 31;

// Each test starts with empty groups, a cleared result and candidate list, no time-out, the fake
// engine with its call log cleared, and a match threshold of 72. TearDown empties the shared state
// again so later tests see none of it.
class TemplateSearch : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    useEngine("libfake_ppvbp42.so");
    clearEngineCalls();
    limpar();
    // A score equal to this threshold counts as a match and 71 does not, as the threshold cases
    // below check.
    estado().limiarIdentificacao = 72;
  }
  void TearDown() override { limpar(); }
  static void limpar() {
    for (auto &g : estado().gruposDigitais) g.reset();
    estado().tempoEsgotado = false;
    *estado().resultado(kSlot) = ResultadoSensorSlot{};
    esvaziarCandidatos();
  }
  // Appends a record to group key and makes the group on first use. The fake template carries the
  // group key and the score the fake engine gives it, so each test decides which comparisons
  // match.
  static void adicionar(const QString &code, uint8_t finger, uint8_t key, uint8_t score) {
    auto &g = estado().gruposDigitais[key];
    if (!g) g.emplace();
    g->push_back({code, finger, fakeTemplate(key, score)});
  }
  // The fake engine logs one comma-separated entry per template it compared: that template's
  // group. A group with two compared templates therefore appears twice.
  static std::vector<int> visitas() {
    std::vector<int> out;
    std::stringstream ss(engineVisits());
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::stoi(item));
    return out;
  }
  static const ResultadoSensorSlot &resultado() { return *estado().resultado(kSlot); }
};

// The order of the fast search, written from its description: the key, then
// one step up and one down, two up and two down, skipping what lies outside.
std::vector<int> ordemEsperada(int key) {
  // Worked example for key 254: 254, then 255 and 253, then only 252 because 256 is out of range,
  // then 251, and so on. Key 0 gives 0, 1, 2, 3 and upward.
  std::vector<int> out{key};
  for (int d = 1; int(out.size()) < kGroups; ++d) {
    if (key + d <= 255) out.push_back(key + d);
    if (key - d >= 0) out.push_back(key - d);
  }
  return out;
}

} // namespace

TEST_F(TemplateSearch, FastModeVisitsEveryGroupOnceOutwardFromTheKey) {
  // Every group holds one record scored 10, below the threshold, so a fast search walks every
  // group and ends with nobody. Keys at and next to both ends check that keys outside 0 to 255 are
  // skipped without losing a group.
  for (int g = 0; g < kGroups; ++g) adicionar(QString::number(g), 1, uint8_t(g), 10);
  for (int key : {100, 0, 255, 1, 254}) {
    SCOPED_TRACE(key);
    clearEngineCalls();
    *estado().resultado(kSlot) = ResultadoSensorSlot{};
    EXPECT_EQ(Identify(fakeTemplate(uint8_t(key), 0), 1, kContext, kSlot), Busca::Concluida);
    const std::vector<int> seen = visitas();
    EXPECT_EQ(seen, ordemEsperada(key));
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), size_t(kGroups)) << "each group once";
    EXPECT_FALSE(resultado().identificado);
    EXPECT_TRUE(resultado().naoIdentificado);
  }
  // Spelled out for key 100 without relying on ordemEsperada: the key, then one above, one below,
  // two above, two below.
  const std::vector<int> first = {100, 101, 99, 102, 98};
  clearEngineCalls();
  Identify(fakeTemplate(100, 0), 1, kContext, kSlot);
  const std::vector<int> seen = visitas();
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), first);
}

// Probe key 100: groups 100 and 101 are empty and cost no engine call, and 99 scores 40 and fails.
// In 102 the first record scores exactly 72 and ends the search, so the second record of 102 and
// group 98 are never compared.
TEST_F(TemplateSearch, FastModeStopsAtTheFirstMatchAndMissingGroupsCostNothing) {
  adicionar("50", 3, 99, 40);
  adicionar("60", 4, 102, 72);  // the threshold itself matches
  adicionar("70", 5, 102, 95);
  adicionar("80", 6, 98, 99);   // would match, but comes later
  EXPECT_EQ(Identify(fakeTemplate(100, 0), 1, kContext, kSlot), Busca::Concluida);
  EXPECT_EQ(visitas(), (std::vector<int>{99, 102}));
  EXPECT_TRUE(resultado().identificado);
  EXPECT_FALSE(resultado().naoIdentificado);
  EXPECT_EQ(resultado().codUsuario, "60") << "fast mode writes the code without separator";
  EXPECT_EQ(resultado().indiceDedo, 4);
  // Fast mode leaves the candidate count at zero; only full mode collects candidates.
  EXPECT_EQ(estado().quantidadeCandidatos, 0);
  // One IdentifyStart and one IdentifyEnd frame the search, with one IdentifyNext per compared
  // template: two here, for groups 99 and 102.
  EXPECT_EQ(engineCalls(), "VBPPIdentifyStart ctx 31\nVBPPIdentifyNext detail0 20 ctx 31\n"
                           "VBPPIdentifyNext detail0 20 ctx 31\nVBPPIdentifyEnd ctx 31\n");
}

// Full mode walks the groups in ascending key order and puts @@ after each matched code. In the
// "three" case, groups 0, 5 and 255 give C, A, B in that order.
TEST_F(TemplateSearch, FullModeCollectsEveryMatchAndOrdersThemBySimilarity) {
  struct Case {
    const char *name;
    std::vector<std::tuple<QString, uint8_t, uint8_t, uint8_t>> records;  // code, finger, group, score
    QString code;
    uint8_t finger;
    std::vector<std::pair<QString, int>> ordered;  // entries 0.. after OrdenarCandidatos
  };
  const Case cases[] = {
      {"A 80 then B 90", {{"A", 1, 5, 80}, {"X", 2, 5, 10}, {"B", 3, 9, 90}}, "A@@B@@", 3, {{"B", 90}, {"A", 80}, {"", 0}}},
      {"equal scores keep the order found", {{"A", 1, 5, 80}, {"B", 3, 9, 80}}, "A@@B@@", 3, {{"A", 80}, {"B", 80}, {"", 0}}},
      {"three", {{"C", 7, 0, 75}, {"A", 1, 5, 99}, {"B", 3, 255, 80}}, "C@@A@@B@@", 3,
       {{"A", 99}, {"B", 80}, {"C", 75}, {"", 0}}},
      {"none", {{"A", 1, 5, 71}}, "", 0, {{"", 0}}},
      {"the threshold itself matches", {{"A", 1, 5, 72}, {"B", 2, 9, 71}}, "A@@", 1, {{"A", 72}, {"", 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    limpar();
    for (const auto &[code, finger, group, score] : c.records) adicionar(code, finger, group, score);
    // The probe's key 5 does not limit full mode: groups 0 and 255 are compared as well.
    EXPECT_EQ(Identify(fakeTemplate(5, 0), 0, kContext, kSlot), Busca::Concluida);
    EXPECT_EQ(resultado().codUsuario, c.code);
    EXPECT_EQ(resultado().indiceDedo, c.finger) << "the finger of the last candidate found";
    EXPECT_EQ(resultado().identificado, !c.code.isEmpty());
    EXPECT_EQ(resultado().naoIdentificado, c.code.isEmpty());
    // The count leaves out the last entry of listaCandidatos, an empty code with score 0 that
    // follows the matches.
    EXPECT_EQ(estado().quantidadeCandidatos, int(c.ordered.size()) - 1);
    // OrdenarCandidatos sorts by score, highest first, and keeps the found order among equal
    // scores, as the second case shows.
    OrdenarCandidatos();
    ASSERT_EQ(estado().listaCandidatos.size(), c.ordered.size());
    for (size_t k = 0; k < c.ordered.size(); ++k) {
      EXPECT_EQ(estado().listaCandidatos[k].codUsuario, c.ordered[k].first) << k;
      EXPECT_EQ(estado().listaCandidatos[k].pontuacao, c.ordered[k].second) << k;
    }
  }
}

// Group 0 holds A (a match) and B, group 100 holds C (no match), and group 101 holds D (a match)
// but is never reached.
TEST_F(TemplateSearch, TimeOutStopsAfterTheCurrentGroupAndGivesNotIdentified) {
  struct Case {
    uint8_t mode;
    std::vector<int> visited;
    bool matched;  // in the group searched before the time-out
  };
  // The time-out "ticks" at the first pump, that is right after the first group.
  const Case cases[] = {{1, {100}, false}, {0, {0, 0}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.mode));
    limpar();
    clearEngineCalls();
    adicionar("A", 1, 0, 90);
    adicionar("B", 2, 0, 10);
    adicionar("C", 3, 100, 10);
    adicionar("D", 4, 101, 90);
    // The timer fires at the search's first event pump, right after its first group. By then fast
    // mode has compared C in group 100, and full mode has compared A and B in group 0.
    QTimer::singleShot(0, [] { estado().tempoEsgotado = true; });
    EXPECT_EQ(Identify(fakeTemplate(100, 0), c.mode, kContext, kSlot), Busca::Concluida);
    EXPECT_EQ(visitas(), c.visited);
    // Full mode had already kept A as a candidate, yet the result still reads as not identified.
    EXPECT_FALSE(resultado().identificado) << "a time-out is never an identification";
    EXPECT_TRUE(resultado().naoIdentificado);
    EXPECT_EQ(estado().quantidadeCandidatos, c.matched ? 1 : 0);
  }
}

// A deletion made in a pump removes the deleted code from the candidates already collected. The
// finger reported is that of the last candidate that remains, C's finger 3.
TEST_F(TemplateSearch, FullModeDoesNotNameAUserDeletedDuringTheSearch) {
  struct Case {
    const char *deleted;  // by a host, at the first pump: right after group 0
    QString code;
    uint8_t finger;
    std::vector<QString> ordered;  // codes of entries 0.. after OrdenarCandidatos
  };
  const Case cases[] = {
      {"A", "B@@C@@", 3, {"B", "C", ""}},
      {"B", "A@@C@@", 3, {"A", "C", ""}},
      {"X", "A@@B@@C@@", 3, {"A", "B", "C", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.deleted);
    limpar();
    adicionar("A", 1, 0, 90);  // matched before the deletion
    adicionar("B", 2, 0, 85);
    adicionar("C", 3, 9, 80);
    adicionar("X", 4, 9, 10);
    const QString deleted = QString::fromLatin1(c.deleted);
    QTimer::singleShot(0, [deleted] { store::DeleteRecord(deleted); });
    EXPECT_EQ(Identify(fakeTemplate(5, 0), 0, kContext, kSlot), Busca::Concluida);
    EXPECT_EQ(resultado().codUsuario, c.code);
    EXPECT_EQ(resultado().indiceDedo, c.finger);
    EXPECT_TRUE(resultado().identificado);
    EXPECT_EQ(estado().quantidadeCandidatos, int(c.ordered.size()) - 1);
    OrdenarCandidatos();
    ASSERT_EQ(estado().listaCandidatos.size(), c.ordered.size());
    for (size_t k = 0; k < c.ordered.size(); ++k) EXPECT_EQ(estado().listaCandidatos[k].codUsuario, c.ordered[k]) << k;
  }

  // The only match deleted: nobody.
  limpar();
  // With A, the only match, deleted, the search ends as a plain not identified with an empty code
  // and no candidates.
  adicionar("A", 1, 0, 90);
  adicionar("X", 4, 9, 10);
  QTimer::singleShot(0, [] { store::DeleteRecord(QStringLiteral("A")); });
  EXPECT_EQ(Identify(fakeTemplate(5, 0), 0, kContext, kSlot), Busca::Concluida);
  EXPECT_FALSE(resultado().identificado);
  EXPECT_TRUE(resultado().naoIdentificado);
  EXPECT_EQ(resultado().codUsuario, "");
  EXPECT_EQ(estado().quantidadeCandidatos, 0);
}

TEST_F(TemplateSearch, AnEngineFailureIsNotNobody) {
  adicionar("A", 1, 5, 90);
  // The fake engine's IdentifyStart is made to return a failing result, so the search reports
  // Falhou instead of a result.
  fakeStartResult(-3);
  EXPECT_EQ(Identify(fakeTemplate(5, 0), 1, kContext, kSlot), Busca::Falhou);
  EXPECT_FALSE(resultado().identificado);
  EXPECT_FALSE(resultado().naoIdentificado) << "a failed search must not read as 'not identified'";
  EXPECT_EQ(engineCalls(), "VBPPIdentifyStart ctx 31\n") << "no comparison and no IdentifyEnd after a failed start";

  // Without the engine at all.
  useEngine("");
  EXPECT_EQ(Identify(fakeTemplate(5, 0), 0, kContext, kSlot), Busca::Falhou);
  EXPECT_FALSE(resultado().naoIdentificado);
}

TEST_F(TemplateSearch, AnEngineWithoutIdentifyNextHasItsSearchClosedInBothModes) {
  adicionar("A", 1, 5, 90);
  // This engine has no IdentifyNext. Each mode opens a search and must close it with IdentifyEnd
  // before reporting Falhou, so the log holds two Start and End pairs.
  useEngine("libfake_ppvbp42_nonext.so");
  for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(mode));
    *estado().resultado(kSlot) = ResultadoSensorSlot{};
    EXPECT_EQ(Identify(fakeTemplate(5, 0), mode, kContext, kSlot), Busca::Falhou);
    EXPECT_FALSE(resultado().naoIdentificado) << "a failed search must not read as 'not identified'";
  }
  // Every search opened was closed again: none is left open in the engine.
  EXPECT_EQ(engineCalls("libfake_ppvbp42_nonext.so"),
            "VBPPIdentifyStart ctx 31\nVBPPIdentifyEnd ctx 31\nVBPPIdentifyStart ctx 31\nVBPPIdentifyEnd ctx 31\n");
}

// The group key is byte 1 read as unsigned, so 0xff gives 255. A template shorter than two bytes
// gets key 0.
TEST_F(TemplateSearch, GroupKeyIsTheSecondByte) {
  EXPECT_EQ(chaveGrupo(QByteArray("\x01\x07\x09", 3)), 7);
  EXPECT_EQ(chaveGrupo(QByteArray("\x01\xff", 2)), 255);
  EXPECT_EQ(chaveGrupo(QByteArray("\x01", 1)), 0);
}
