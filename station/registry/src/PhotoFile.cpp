/*
 * Loads employee photos, from disk or from a stored field, into a Photo that holds the image and
 * whether it came as a bitmap. Bytes that start with the JPEG signature go to decodeJpeg. Any
 * other bytes go through QImageReader, which checks the image's sides against kMaxPhotoSide before
 * decoding. For a file whose name ends like "jpg", loadPhotoFile decodes the JPEG, writes it as a
 * BMP at the bitmap path, then reads and decodes that BMP, so the photo it returns is the stored
 * bitmap.
 */
#include "registry/PhotoFile.h"

#include "registry/JpegCodec.h"
#include "wholefile/WholeFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace registry {
namespace {

// No photo file of an employee comes near this.
constexpr qint64 kMaxPhotoFileBytes = 64LL * 1024 * 1024;

// The size is checked before readAll, so an oversized file is never read into memory.
bool readBytes(const QString &path, QByteArray &bytes, QString &error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error = QString::fromUtf8("Não foi possível abrir a foto %1: %2").arg(path, f.errorString());
    return false;
  }
  if (f.size() > kMaxPhotoFileBytes) {
    error = QString::fromUtf8("O arquivo %1 é grande demais para uma foto").arg(path);
    return false;
  }
  bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    error = QString::fromUtf8("Erro ao ler a foto %1: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

// Matches the JPEG start-of-image marker followed by the FF byte of the next marker; fewer than
// three bytes never match.
bool isJpegData(const QByteArray &b) {
  return b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF;
}

} // namespace

// Compares the third-to-last and second-to-last characters: "foto.jpg" gives "jp" and matches, and
// a name under three characters never matches.
bool isJpgName(const QString &path) {
  if (path.size() < 3) return false;
  return path.mid(path.size() - 3, 2).compare(QLatin1String("JP"), Qt::CaseInsensitive) == 0;
}

bool decodePicture(const QByteArray &bytes, Photo &out, QString &error) {
  if (isJpegData(bytes)) {
    QImage image;
    if (!decodeJpeg(bytes, image, error)) return false;
    out = {image, false};
    return true;
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QByteArray format = reader.format();
  const QSize size = reader.size();
  if (format.isEmpty()) {
    error = QString::fromUtf8("O arquivo não é uma imagem");
    return false;
  }
  // When the reader cannot tell the size, this check is skipped and the image is read anyway.
  if (size.isValid() && (size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide)) {
    error = QString::fromUtf8("A foto tem %1 × %2 pontos; o limite é %3 × %3")
                .arg(size.width())
                .arg(size.height())
                .arg(kMaxPhotoSide);
    return false;
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    error = QString::fromUtf8("Imagem inválida: %1").arg(reader.errorString());
    return false;
  }
  // Only an image read as BMP counts as a bitmap; PNG and other formats give false.
  out = {image, format == "bmp"};
  return true;
}

bool loadPhotoFile(const QString &path, const QString &bitmapPath, Photo &out, QString &error) {
  QByteArray bytes;
  if (!readBytes(path, bytes, error)) return false;
  // Other names are decoded by content, so a JPEG under another name still decodes but is not
  // turned into a bitmap.
  if (!isJpgName(path)) return decodePicture(bytes, out, error);

  QImage decoded;
  if (!decodeJpeg(bytes, decoded, error)) return false;
  // A new photo file is the owner's alone (an employee's face); one that is
  // there keeps the mode it was given.
  QString why;
  if (!wholefile::replace(bitmapPath, bitmapFileBytes(decoded), wholefile::Mode::OwnerOnlyWhenNew, &why)) {
    error = QString::fromUtf8("Não foi possível gravar %1: %2").arg(bitmapPath, why);
    return false;
  }
  // Decoding the written file instead of the decoded image makes the returned photo match the
  // stored bitmap, which is reduced to RGB888.
  QByteArray stored;
  if (!readBytes(bitmapPath, stored, error)) return false;
  Photo photo;
  if (!decodePicture(stored, photo, error)) return false;
  photo.bitmap = true;
  out = photo;
  return true;
}

QByteArray bitmapFileBytes(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return bytes;
}

// Empty or undecodable bytes give an empty Photo, and the error text is dropped.
Photo photoFromField(const QByteArray &foto) {
  Photo p;
  QString ignored;
  if (foto.isEmpty() || !decodePicture(foto, p, ignored)) return {};
  return p;
}

} // namespace registry
