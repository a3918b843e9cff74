#pragma once
// The screens the station's toolbar and settings screen open from outside the
// main screen's folder, wired as the program runs them. The station program
// and the tests that drive it through its screens share this wiring.

namespace punch {
struct Station;
}

namespace stationapp {

// Sets the station's openers: the registry and the colour screen, each modal
// over its parent for its run, on the station's own table, settings and services.
void ligaTelas(punch::Station &station);

} // namespace stationapp
