#pragma once

#include <iosfwd>

#include "app/window_run.h"

namespace kivra::app {

// `kivra play --script FILE`: the script's commands as a player's real input. The window runs
// frames of exactly 1/60 s, as `kivra sim` does, from build index 0, seeded by `--seed`; the
// commands that are not input act on the game as in the sim, and the input commands become SDL
// events pushed onto SDL's queue, which the window maps as it maps a player's keyboard and mouse:
//
//   click NAME   the mouse moves nowhere: a left press and release at the centre of the control's
//                drawn rectangle, in window coordinates. One click a frame (the ui sees one press
//                and release a frame): a click that follows another without frames between waits
//                for the next frame. During play the mouse is held for looking; the window then
//                loses focus first (which lets go of it), as a player's pointer must be free to
//                reach a control. The game's own hit test decides what the click reaches: a
//                control under a lock or a panel is not clicked, and that is no error.
//   key back     an Escape press.
//   move X Y     W A S D held down or let go: each value is rounded to -1, 0 or 1 (a key cannot
//                be half pressed), so fractional values walk at full speed or not at all.
//   look Y P     relative mouse motion, from the camera's current yaw and pitch to those asked
//   lookat NAME  for, at the window's mouse sensitivity (whole pixels, so within half a pixel's
//                turn); held: while the game is played the mouse turns the camera back there if
//                it has moved (a new level's camera, for one). Only while the game is played does
//                the mouse look; outside play the turn waits.
//   fire on|off  the left button held down or let go, while the game is played (outside play it
//                waits, as the left button then is the ui's pointer).
//   aim on|off   the right button held down or let go.
//   press NAME   R (reload), Space (cover), G (grenade), E (next weapon), Q (previous weapon).
//   shot FILE    the next frame drawn is written to FILE as a PNG.
//
// While a script runs, the window takes only the script's keyboard, mouse, touch and focus
// events; the player's own are ignored (closing the window still ends the run).
// When the mouse was let go during play (a click on a control, the back key), the next look or
// fire first clicks into the fight where no control lies, which takes it back. After the last
// command, frames are run until the clicks still waiting and the screenshots asked for are done.
//
// Returns 0; 1 when the window cannot be opened, a command cannot be carried out, a screenshot
// cannot be written or the window is closed before the end; 2 for a bad script (nothing opened).
int run_window_script(const WindowRunOptions& options, std::ostream& out, std::ostream& err);

// `kivra record`: the scene given (the main menu by default) in the window with a ScreenRecorder
// whose maxFrames is options.record_frames, in real time at the recorder's one frame a second,
// until the recorder quits (F12 stops it at once). Returns 0; 1 when the window cannot be opened
// or an image could not be written; 2 for an unknown scene.
int run_window_record(const WindowRunOptions& options, std::ostream& err);

}  // namespace kivra::app
