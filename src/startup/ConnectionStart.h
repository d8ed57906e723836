#pragma once

class ConnectionSetup;
class UiServices;

// Runs the start-up connection and tells the operator how it went, box by
// box as each step ends: the data-source notices, then the error that
// stopped the set-up (the program goes on; the database connects on demand
// later), or why the database did not open.
namespace ConnectionStart {

// False when the database did not open: the caller ends the program.
bool run(ConnectionSetup& setup, UiServices& ui);

} // namespace ConnectionStart
