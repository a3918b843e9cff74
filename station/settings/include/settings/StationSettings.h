// The settings as the station's programs start with them, in their home folder.
#pragma once

#include "settings/RegistroPrincipal.h"

#include "paths/StationPaths.h"

namespace settings {

// The settings file of the station whose home folder `paths` names.
QString arquivoconfiguracao(const paths::StationPaths &paths);
// A program's start: zeltron.sys of the station's home folder, or the
// defaults (with the identification kind the installation suggests) when
// there is none. True when the file was there.
bool carregaconfiguracao(const paths::StationPaths &paths, RegistroPrincipal &r);
// A first start must not fail for want of the default folders: those of the
// folder settings that still name the default folder are created.
void criapastaspadrao(const paths::StationPaths &paths, const RegistroPrincipal &r);

} // namespace settings
