#include "settings/StationSettings.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace settings {

QString arquivoconfiguracao(const paths::StationPaths &paths) { return paths.inHome("zeltron.sys"); }

SettingsRead carregaconfiguracao(const paths::StationPaths &paths, RegistroPrincipal &r, QString *error) {
  const QString path = arquivoconfiguracao(paths);
  // Only a file that is not there gets the defaults: one that cannot be
  // looked at fails in leconfiguracao, so they are never written over it.
  if (arquivoausente(path)) {
    configuracaopadrao(r, detectIdentificationKind({paths.systemFolder()}));
    return SettingsRead::Missing;
  }
  return leconfiguracao(path, r, error) ? SettingsRead::Read : SettingsRead::Failed;
}

void criapastaspadrao(const paths::StationPaths &paths, const RegistroPrincipal &r) {
  for (const QString &folder : {r.PastaDados, r.pastabio, r.PastaExp})
    if (folder == QLatin1String(kDefaultFolder)) QDir().mkpath(paths.native(folder));
}

} // namespace settings
