// The settings as the station's programs start with them, in their home folder.
#pragma once

#include "settings/RegistroPrincipal.h"

#include "paths/StationPaths.h"

namespace settings {

// The settings file of the station whose home folder `paths` names.
QString arquivoconfiguracao(const paths::StationPaths &paths);
// What a program's start found of its settings file.
enum class SettingsRead { Read, Missing, Failed };

// A program's start: zeltron.sys of the station's home folder, or the
// defaults (with the identification kind the installation suggests) when
// there is none. Failed (with the reason in *error) for a file that is there
// but could not be read: r then holds no stored settings, and writing it
// would replace the file's.
SettingsRead carregaconfiguracao(const paths::StationPaths &paths, RegistroPrincipal &r, QString *error = nullptr);
// A first start must not fail for want of the default folders: those of the
// folder settings that still name the default folder are created.
void criapastaspadrao(const paths::StationPaths &paths, const RegistroPrincipal &r);

} // namespace settings
