// The template store (module DataBase): the templates table, the pending
// changes of every collection point and the 256 groups held in memory.
//
// One store per process: one connection (named kConexao), the settings in
// estado().banco, the groups in estado().gruposDigitais. Everything runs on
// the user-interface thread. LoadData, ClearData and DeleteRecord pump window
// messages; a pass of AtualizarDigitais that a pump would start while another
// store operation is under way waits for the next tick (its rows stay
// pending), and a load cut short by ClearData stops quietly.
//
// The store never creates tables: tblBiometrica (CodUsuario, IndiceDedo,
// BioFeatures, BioSize) and tblBiometricaUpdate (Ponto, CodUsuario,
// IndiceDedo) must exist. User codes travel as bound parameters, so any code
// (apostrophes, quotes, SQL) is stored and deleted as itself, whichever
// delimiter the host set.
#ifndef DACTILOX_TEMPLATE_STORE_H
#define DACTILOX_TEMPLATE_STORE_H

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <set>

namespace dactilox::store {

inline constexpr const char *kConexao = "dactilox_templates";

// What a message box of the library asks and what the person answered.
// Pergunta is the Yes/No question (warning icon, No the default button),
// answered Sim or Nao; Informacao and Erro only inform.
enum class Icone { Erro, Aviso, Informacao, Pergunta };
enum class Resposta { Ok, Repetir, Desistir, Sim, Nao };
// Shows one message box. podeRepetir: the box offers "try again" and "give
// up" (AddRecordDB); otherwise it only informs and the answer is Ok.
using CaixaMensagem = std::function<Resposta(Icone icone, const QString &texto, bool podeRepetir)>;
// Replaces every message box of the library (tests, programs without a
// screen); an empty function restores the real one. Texts keep their
// carriage returns. Without a screen (or with DACTILOX_NO_DIALOGS set) the
// real box writes the text to stderr and answers Ok, Desistir or Nao.
void definirCaixaMensagem(CaixaMensagem caixa);
// The information box of the controls.
void informar(const QString &texto);
// The Yes/No question of the controls, titled; true for Yes. Anything but
// Sim from a replacement box counts as No.
bool perguntar(const QString &titulo, const QString &texto);

// The group of a template: its byte at index 1; -1 for a template too short
// to have one.
int chaveGrupo(const QByteArray &bioFeatures);

// Opens the connection of ConexaoSQL (a Jet text or a postgresql:// URI).
// An empty text shows the instruction box and opens nothing; a failure shows
// the error box. True when open.
bool OpenConnection();
void CloseConnection();
bool conectado();
// A load, a clear, a deletion, an enrollment write or an update pass is
// under way (a pump or a box in it runs the caller): touches wait for its end.
bool emOperacao();

void LimpaTBLBiometricaUpdate();
// Loads every template into memory; false (after the error box) when the
// table could not be read, so that an empty memory is not taken for an empty
// table. A load stopped by ClearData (or by another load) is no failure.
// Users deleted and fingers put into memory while the load pumps are not
// undone by the rows it reads afterwards.
bool LoadData();
void ClearData();
// Writes the template and, for every point 1..QuantidadePontosIdentificadores,
// its pending row, in one transaction. On failure the error box offers to try
// again; false when the person gave up, or when the user was deleted while
// the box was up (nothing was written then). A blank code or a template of
// fewer than 2 bytes (no group key) is refused at once: false, a trace line,
// no box, nothing written.
bool AddRecordDB(const QString &codUsuario, const QByteArray &bytes, int32_t size, uint8_t indiceDedo);
// Puts the first size bytes into memory, replacing any earlier copy of this
// user and finger. False (and a trace line) when it cannot.
bool AddRecordMemory(const QString &codUsuario, const QByteArray &bytes, int32_t size, uint8_t indiceDedo);
void DeleteRecordMemory(const QString &codUsuario, uint8_t indiceDedo);
// The users deleted (DeleteRecord) while it lives: an operation that pumps
// or shows a box holds one, so that a deletion a host makes meanwhile is not
// undone by what the operation writes afterwards.
class ExclusoesDurante {
public:
  ExclusoesDurante();
  ~ExclusoesDurante();
  ExclusoesDurante(const ExclusoesDurante &) = delete;
  ExclusoesDurante &operator=(const ExclusoesDurante &) = delete;
  bool excluido(const QString &codUsuario) const { return m_excluidos.count(codUsuario) > 0; }
  void anotar(const QString &codUsuario) { m_excluidos.insert(codUsuario); }

private:
  std::set<QString> m_excluidos;
};
// Removes the user from memory and from the table (and the user's pending
// rows); true when memory held one. Before the store was started (no
// OpenConnection since the last close) only memory is searched. When the
// table refuses the deletion nothing is removed, the result is false and
// falhou (if given) is set.
bool DeleteRecord(const QString &codUsuario, bool *falhou = nullptr);
// Loads the templates pending for this point into memory, then drops the
// pending rows, at most kPendentesPorPassagem of them: the rest wait for the
// next pass. A failed pass leaves its row and the rows after it pending.
inline constexpr int kPendentesPorPassagem = 100;
void AtualizarDigitais(uint8_t ponto);

} // namespace dactilox::store

#endif
