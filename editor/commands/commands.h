// The command table: every user action as one of 158 named commands with its flags and its
// handler, the ids assigned by name, and the motion engine the Move commands share. Keys,
// menus, the mouse, dialogs and the command line all end in a record of this table; the
// command control runs the handlers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

class _COMMANDCONTROL;
class TEXTSTREAM;

// Flag bits of a command record.
enum CommandFlags : uint8_t {
    kImmediate = 0x01,          // run at once on the calling thread, never queued or recorded
    kNotRecorded = 0x02,        // queued, but never recorded into the quick macro
    kStartsStickySelect = 0x04, // turns the sticky selection mode on
    kEndsStickySelect = 0x08,   // turns the sticky selection mode off
    kTakesArguments = 0x10,     // needs argument texts; never shown in menus
};

// A handler's arguments: entry 0 is the command's name, entries 1 onwards the argument texts,
// a null entry ends the list.
using CommandArgs = const char* const*;

// A handler gets the command control, the current document's text stream (none for an
// Immediate command or when the view has no document) and the arguments. Failures go to the
// calling thread's reporter.
using CommandHandler = void (*)(_COMMANDCONTROL* control, TEXTSTREAM* stream, CommandArgs args);

struct CommandRecord {
    const char* name;
    uint8_t flags;
    uint8_t id; // 1 + the place of the name in case-insensitive order; 0 until assigned
    CommandHandler handler;
};

inline constexpr uint32_t kCommandCount = 158;

// Menu items carry kMenuCommandBase + id as their identifier.
inline constexpr uint32_t kMenuCommandBase = 200;

// The records in table order (kCommandCount of them).
CommandRecord* CommandTable();

// Assigns the ids by case-insensitive name order; only the first call does anything.
void AssignCommandIds();

// The record of that name (compared without regard to case), or none.
const CommandRecord* FindCommand(const char* name);

// The record of an id from 1 to kCommandCount (ids are assigned first when they were not),
// or none.
const CommandRecord* CommandById(uint32_t id);

// ---- The motion engine ----

// Special targets; every other value is a relative amount.
inline constexpr int64_t kMoveToStart = INT64_MIN;
inline constexpr int64_t kMoveToEnd = INT64_MAX;
inline constexpr int64_t kMoveColumnBack = INT64_MIN + 1;
inline constexpr int64_t kMoveColumnForward = INT64_MAX - 1;
inline constexpr int64_t kMoveWindowStart = INT64_MIN + 2;
inline constexpr int64_t kMoveWindowEnd = INT64_MAX - 2;

// Mode bits.
enum MoveMode : uint32_t {
    kMoveLock = 1,          // the window scrolls with the cursor
    kMoveSelectStream = 2,  // starts or extends a stream selection
    kMoveSelectColumn = 4,  // starts or extends a column selection
    kMoveDropSelection = 8, // ends any selection
};

// Moves the view's cursor of the control to the line and column targets; nothing without a
// text stream.
void MoveCursor(_COMMANDCONTROL* control, TEXTSTREAM* stream, int64_t lineTarget,
                int64_t columnTarget, uint32_t mode);

} // namespace varn
