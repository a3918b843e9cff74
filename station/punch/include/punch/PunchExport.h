#pragma once
// The punch line in the configured layout and the three files it goes to:
// the export file in the export folder, the monthly file and the online file
// in the home folder.

#include "paths/StationPaths.h"
#include "services/Services.h"
#include "settings/RegistroPrincipal.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace punch {

// The run-time values of one punch.
struct Punch {
  QString empresa; // the employee's company
  QString codigo;  // employee code
  QString funcao;  // code of the selected punch function
};

// Export file name from arquivo: base, company (flag cb_Codemp), date
// yyyymmdd (flag cb_data), collection point, extension of up to 4 letters.
QString exportFileName(const settings::RegistroPrincipal &r, const QString &empresa, const QDate &date);

// The line without its line end; every date and time field shows moment.
QString buildLine(const settings::RegistroPrincipal &r, const Punch &punch, const QDateTime &moment);

struct ExportResult {
  enum Kind { Written, ConfigError, IoError } kind = Written;
  QString message; // ConfigError: the text to show; IoError: the failure's own text
};

// Appends the line to the export file and the monthly file and replaces the
// online file. Each append reaches the disk before the next file is written;
// the online file is written beside and renamed over the old one, so it is
// never missing or half-written. An input/output failure stops at that file
// and takes the line back out of the files written before it. A record of
// the punch under way ("zeltron_pendente.dat" in the home folder) lets the
// next punch first finish one that a dead station left half-written.
// A file created by a punch (the day's export file, the month's file), the
// record and the replaced online file are followed by a sync of their folder.
ExportResult gravaascii(const settings::RegistroPrincipal &r, const Punch &punch, const paths::StationPaths &paths,
                        const services::Clock &clock);

// Finishes the punch a dead station left half-written, as gravaascii does
// first; the station calls it at start so the payroll need not wait for the
// next punch. False, with why, when a file could not be finished: the record
// stays for the next try.
bool finishPendingPunch(const paths::StationPaths &paths, QString *error);

// Tests see each folder synced through this; null (the default) for none.
using FolderSyncObserver = void (*)(const QString &folder);
void setFolderSyncObserver(FolderSyncObserver observer);

} // namespace punch
