// The pictures of a touch through the real Vistrel, and the feature drawing
// on small hand-made records.
#include "pictures.h"
#include "test_support.h"
#include "vistrel_binding.h"

#include "component/values.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>

using namespace dactilox;
using component::Value;

namespace {

// Fills a w*h array of 8-bit samples row by row, with the top row first at index 0, each sample
// taken from the pixel function.
Value greyImage(int w, int h, uint8_t (*pixel)(int x, int y)) {
  oa_array *a = oa_array_create(OA_UI1, 0, uint32_t(w * h));
  auto *p = static_cast<uint8_t *>(a->data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = pixel(x, y);
  return Value::array(a);
}

// Gives x + 2y wrapped at 256, so wide images wrap around: at x = 300 on the top row the sample is
// 44.
uint8_t diagonal(int x, int y) { return uint8_t((x + 2 * y) % 256); }

// Keeps only straight segments of exactly this colour, as (first point, second point) pairs in
// drawing order, so a test can compare one colour's lines and ignore the circles and polylines
// around them.
std::vector<std::pair<QPoint, QPoint>> segmentos(const std::vector<Traco> &t, const QColor &c) {
  std::vector<std::pair<QPoint, QPoint>> out;
  for (const Traco &k : t)
    if (k.forma == Traco::Segmento && k.cor == c) out.push_back({k.pontos[0], k.pontos[1]});
  return out;
}

const QColor kBlue(0, 0, 255), kRed(255, 0, 0);

} // namespace

TEST(Pictures, HalfSizeRoundsHalvesToEven) {
  const std::tuple<int, int, int, int> cases[] = {
      {301, 400, 150, 200}, {303, 400, 152, 200}, {302, 401, 151, 200}, {1, 3, 0, 2}, {5, 7, 2, 4}, {640, 480, 320, 240}};
  for (const auto &[w, h, hw, hh] : cases) EXPECT_EQ(tamanhoMetade(w, h), QSize(hw, hh)) << w << "x" << h;
}

// Each picture keeps the image's row order and the size it was asked for; the half picture takes
// its size from tamanhoMetade.
TEST(Pictures, GreyHalfAndBinarisedThroughVistrel) {
  test::ensureApp();
  vistrel().reset();
  struct Case {
    int w, h;
  };
  // 301 and 303 are both odd, but their halves round down and up, so both rounding directions go
  // through Vistrel.
  for (const Case &c : {Case{301, 400}, Case{303, 400}}) {
    SCOPED_TRACE(c.w);
    Value img = greyImage(c.w, c.h, diagonal);
    const QImage cinza = imagemCinza(c.w, c.h, img.get());
    ASSERT_EQ(cinza.size(), QSize(c.w, c.h)) << vistrel().lastError().toStdString();
    EXPECT_EQ(cinza.format(), QImage::Format_Indexed8);
    for (QPoint p : {QPoint(0, 0), QPoint(c.w - 1, 0), QPoint(7, c.h - 1), QPoint(c.w / 2, c.h / 3)})
      EXPECT_EQ(cinza.pixel(p), qRgb(diagonal(p.x(), p.y()), diagonal(p.x(), p.y()), diagonal(p.x(), p.y())))
          << "top row first, grey palette at " << p.x() << "," << p.y();
    const QImage metade = imagemMetade(c.w, c.h, img.get());
    EXPECT_EQ(metade.size(), tamanhoMetade(c.w, c.h));
    // diagonal(0, 0) is 0, so the first display pixel must be black whichever rescale is used.
    EXPECT_EQ(metade.pixel(0, 0), qRgb(0, 0, 0));
    const QImage bin = imagemBinarizada(c.w, c.h, img.get());
    ASSERT_EQ(bin.size(), QSize(c.w, c.h));
    EXPECT_EQ(bin.color(0), qRgb(0, 235, 0)) << "green palette";
    EXPECT_EQ(bin.color(255), qRgb(255, 253, 255));
  }
  // A refused image gives no picture, not a crash.
  Value shortArray = Value::array(oa_array_create(OA_UI1, 0, 10));
  EXPECT_TRUE(imagemCinza(30, 30, shortArray.get()).isNull());
  EXPECT_TRUE(imagemMetade(30, 30, shortArray.get()).isNull());
}

TEST(Pictures, TheHalfSizeDisplayShowsEveryOtherPixelOfTheImage) {
  // Halving an even size has whole steps: the display pixel (x, y) is the
  // image pixel (2x, 2y). Wider than high, so that a width taken for the
  // height, or the image shown without its rescale, shows another picture.
  test::ensureApp();
  vistrel().reset();
  // pattern and the lambda passed to greyImage must keep the same formula: one builds the image,
  // the other gives the expected pixels.
  auto pattern = [](int x, int y) { return uint8_t((3 * x + 5 * y) % 256); };
  Value img = greyImage(64, 48, [](int x, int y) { return uint8_t((3 * x + 5 * y) % 256); });
  const QImage metade = imagemMetade(64, 48, img.get());
  ASSERT_EQ(metade.size(), QSize(32, 24)) << vistrel().lastError().toStdString();
  ASSERT_EQ(metade.format(), QImage::Format_Indexed8);
  int wrong = 0;
  // Checks all 768 display pixels; for example, display (1, 1) must be pattern(2, 2) = 16.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x)
      if (metade.pixel(x, y) != qRgb(pattern(2 * x, 2 * y), pattern(2 * x, 2 * y), pattern(2 * x, 2 * y))) ++wrong;
  EXPECT_EQ(wrong, 0) << "display pixels that are not the image's at twice their coordinates";
}

// A 3 x 2 8-bit bitmap with two palette entries; entry 1 stored as {10, 20, 30} must come out as
// qRgb(30, 20, 10).
TEST(Pictures, APictureTakesItsBitmapAndDeletesIt) {
  bm_header h{};
  h.width = 3;
  h.height = 2;
  h.bit_count = 8;
  bm_rgbquad pal[2] = {{0, 0, 0, 0}, {10, 20, 30, 0}};
  bm_handle b = 0;
  ASSERT_EQ(bm_create(&h, pal, 2, nullptr, &b), BM_OK);
  bm_section s{};
  ASSERT_EQ(bm_describe(b, &s), BM_OK);
  static_cast<uint8_t *>(s.bits)[0] = 1;  // bottom-up: the first stored row is the bottom one
  const QImage img = imagemDoBitmap(b);
  ASSERT_EQ(img.size(), QSize(3, 2));
  EXPECT_EQ(img.pixel(0, 1), qRgb(30, 20, 10));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
  // imagemDoBitmap owns the handle, so after it returns the handle no longer describes a bitmap.
  EXPECT_NE(bm_describe(b, &s), BM_OK) << "the bitmap was not deleted";
  // A zero handle gives a null image rather than a failed call.
  EXPECT_TRUE(imagemDoBitmap(0).isNull());
}

// The path sits under a directory that does not exist, so loading fails. reset() makes the binding
// look for the library again, both here and at the end, so that later tests load the real library.
TEST(Pictures, MissingVistrelGivesNoPictures) {
  test::ensureApp();
  const std::string missing = (std::filesystem::temp_directory_path() / "no-such-dir" / "libvistrel.so").string();
  setenv("DACTILOX_VISTREL", missing.c_str(), 1);
  vistrel().reset();
  Value img = greyImage(8, 8, diagonal);
  EXPECT_TRUE(imagemCinza(8, 8, img.get()).isNull());
  EXPECT_TRUE(imagemMetade(8, 8, img.get()).isNull());
  EXPECT_NE(vistrel().lastError().indexOf("libvistrel.so"), -1);
  unsetenv("DACTILOX_VISTREL");
  vistrel().reset();
}

// The direction unit is pi/120, so 60 is a quarter turn. Each stroke runs 8 pixels from the block
// centre both ways. For 30, 8 * cos(pi/4) = 5.66 rounds to 6, giving (14, 14) and (2, 2).
TEST(FeatureDrawing, BlockDirections) {
  struct Case {
    const char *name;
    uint8_t v;
    std::vector<std::pair<QPoint, QPoint>> strokes;  // around the centre (8, 8) of block (0, 0)
  };
  const QPoint c(8, 8);
  const Case cases[] = {
      {"255 draws nothing", 255, {}},
      {"0 is horizontal", 0, {{c, {16, 8}}, {c, {0, 8}}}},
      {"60 is vertical", 60, {{c, {8, 16}}, {c, {8, 0}}}},
      {"30 is the diagonal", 30, {{c, {14, 14}}, {c, {2, 2}}}},
      {"127 is a star of four strokes", 127,
       {{c, {16, 8}}, {c, {0, 8}}, {c, {14, 14}}, {c, {2, 2}}, {c, {8, 16}}, {c, {8, 0}}, {c, {2, 14}}, {c, {14, 2}}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    RegistroMinucias r;
    r.setBlocos(1, 1, k.v);
    const auto t = tracosDasFeatures(r);
    EXPECT_EQ(segmentos(t, kBlue), k.strokes);
    // Block strokes are always one pixel wide, unlike minutia tails.
    for (const Traco &s : t) EXPECT_EQ(s.largura, 1);
  }
  // Block centres step by 16 pixels; only the blocks across and down are drawn.
  RegistroMinucias r;
  r.setBlocos(2, 3, 255);
  r.setDirecaoBloco(1, 2, 0);
  r.setDirecaoBloco(2, 0, 0);  // outside the 2 x 3 blocks
  EXPECT_EQ(segmentos(tracosDasFeatures(r), kBlue),
            (std::vector<std::pair<QPoint, QPoint>>{{{24, 40}, {32, 40}}, {{24, 40}, {16, 40}}}));
}

// Each minutia gives a red tail 10 long and 2 wide, then a circle of radius 4. Kinds 1, 2 and 3
// give two traces, one and one. Kind 9 gives none, which makes 4 + 2 + 1 + 1 = 8 traces.
TEST(FeatureDrawing, MinutiaeAndSingularPoints) {
  RegistroMinucias r;
  r.setMinucias({{50, 40, 60}, {10, 10, 0}});
  r.setPontosSingulares({{100, 100, 1, 0}, {30, 70, 2, 0}, {60, 60, 3, 0}, {5, 5, 9, 0}});
  const auto t = tracosDasFeatures(r);
  ASSERT_EQ(t.size(), 8u);
  // Direction 60 is 1.57 radians: the tail points straight down.
  EXPECT_EQ(t[0].pontos, (std::vector<QPoint>{{50, 40}, {50, 50}}));
  EXPECT_EQ(t[0].largura, 2);
  EXPECT_EQ(t[0].cor, kRed);
  EXPECT_EQ(t[1].forma, Traco::Circulo);
  EXPECT_EQ(t[1].raio, 4);
  // Direction 0 points right: (10, 10) to (20, 10).
  EXPECT_EQ(t[2].pontos, (std::vector<QPoint>{{10, 10}, {20, 10}}));
  // Kind 1: the square from (x - 8, y - 8) and its direction stroke.
  EXPECT_EQ(t[4].forma, Traco::Linha);
  EXPECT_EQ(t[4].pontos, (std::vector<QPoint>{{92, 92}, {107, 92}, {107, 107}, {92, 107}, {92, 92}}));
  EXPECT_EQ(t[4].largura, 4);
  // The singular-point direction stroke is 16 long, twice a block stroke.
  EXPECT_EQ(t[5].pontos, (std::vector<QPoint>{{100, 100}, {116, 100}}));
  // Kind 2: a circle of radius 8.
  EXPECT_EQ(t[6].forma, Traco::Circulo);
  EXPECT_EQ(t[6].raio, 8);
  EXPECT_EQ(t[6].pontos[0], QPoint(30, 70));
  // Kind 3: the triangle from (x - 8, y + 8); kind 9 draws nothing.
  EXPECT_EQ(t[7].pontos, (std::vector<QPoint>{{52, 68}, {60, 51}, {67, 68}, {52, 68}}));
}

// Every pixel starts as white (index 1). Block (0, 0) has direction 0 and so draws a horizontal
// stroke through (8, 8). The minutia at (40, 40) with direction 60 has its tail running down to
// (40, 50).
TEST(FeatureDrawing, DrawnOverTheBinarisedPicture) {
  RegistroMinucias r;
  r.setBlocos(4, 4, 255);
  r.setDirecaoBloco(0, 0, 0);
  r.setMinucias({{40, 40, 60}});
  QImage bin(64, 64, QImage::Format_Indexed8);
  bin.setColorTable({qRgb(0, 235, 0), qRgb(255, 255, 255)});
  bin.fill(1);
  const QImage f = figuraMinucias(bin, r);
  ASSERT_EQ(f.size(), QSize(64, 64));
  EXPECT_EQ(f.pixel(12, 8), qRgb(0, 0, 255)) << "block stroke";
  // A two-pixel-wide pen may cover column 39 or column 40, so either one counts.
  const bool tail = f.pixel(39, 47) == qRgb(255, 0, 0) || f.pixel(40, 47) == qRgb(255, 0, 0);
  EXPECT_TRUE(tail) << "minutia tail";
  EXPECT_EQ(f.pixel(60, 10), qRgb(255, 255, 255));
  EXPECT_EQ(f.pixel(8, 30), qRgb(255, 255, 255)) << "the 255 block below draws nothing";
}

// The X and Y arrays hold 1024 four-byte values each (8 + 4096 = 4104), and the direction bytes
// follow at 8200. The singular-point arrays step by 256 bytes for X and Y, and the kind bytes are
// 64 apart. Values are written little-endian.
TEST(FeatureDrawing, TheRecordIsReadAtTheEnginesOffsets) {
  // Written byte by byte where the engine puts each field, not through the
  // setters, which would share a wrong offset with the getters.
  RegistroMinucias r;
  auto *b = static_cast<uint8_t *>(r.data());
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  put(4, 2);                          // minutiae
  put(8, 11);                         // X
  put(8 + 4, 12);
  put(4104, 21);                      // Y
  put(4104 + 4, 22);
  b[8200] = 31;                       // direction
  b[8201] = 32;
  b[9224] = 99;                       // not read
  put(10248, 1);                      // singular points
  put(10252, 41);                     // X, Y
  put(10508, 42);
  b[10764] = 3;                       // kind, direction
  b[10828] = 44;
  put(10892, 5);                      // blocks across, down
  put(10896, 6);
  // The grid is row-major with 128 bytes per row, so row 2, column 1 is at 10900 + 257.
  b[10900 + 2 * 128 + 1] = 77;        // block (column 1, row 2)
  const auto m = r.minucias();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ((std::tuple{m[0].x, m[0].y, m[0].direcao}), (std::tuple{11, 21, uint8_t(31)}));
  EXPECT_EQ((std::tuple{m[1].x, m[1].y, m[1].direcao}), (std::tuple{12, 22, uint8_t(32)}));
  const auto p = r.pontosSingulares();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ((std::tuple{p[0].x, p[0].y, p[0].tipo, p[0].direcao}), (std::tuple{41, 42, uint8_t(3), uint8_t(44)}));
  EXPECT_EQ(r.blocosHorizontais(), 5);
  EXPECT_EQ(r.blocosVerticais(), 6);
  EXPECT_EQ(r.direcaoBloco(1, 2), 77);
}

// The limits follow the record's room: 128 blocks across, no negative counts, and 1024 minutiae.
TEST(FeatureDrawing, CountsBeyondTheRecordAreClamped) {
  RegistroMinucias r;
  r.setBlocos(1000, -5, 0);
  std::vector<RegistroMinucias::Minucia> many(2000, {1, 1, 0});
  r.setMinucias(many);
  EXPECT_EQ(r.blocosHorizontais(), 128);
  EXPECT_EQ(r.blocosVerticais(), 0);
  EXPECT_EQ(r.minucias().size(), 1024u);
}
