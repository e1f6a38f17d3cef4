// The undo stream: a STREAM over a document's block stream that logs every insertion and
// deletion into an undo log (and, while undoing, a redo log) so that steps can be reversed and
// replayed, and keeps the place in them of the text as last saved. Owns both logs; used by the
// text stream, the document and the command loop.
#pragma once

#include <cstdint>

#include "storage/stream.h"

namespace varn {

// Record types of the logs. Every record ends with its type byte, so a log is read backwards.
enum : uint8_t {
    kUndoShortStep = 1,   // line16 column16 anchorDelta8 stepLength8 kind8 type: 8 bytes
    kUndoLongStep = 2,    // line64 column64 anchorLine64 anchorColumn64 previousMark64 kind8 type
    kUndoInsertByte = 3,  // position24 type: 4 bytes
    kUndoInsertChunk = 4, // position64 length16 type: 11 bytes
    kUndoDeleteByte = 5,  // byte position24 type: 5 bytes
    kUndoDeleteChunk = 6, // bytes position64 length16 type: n + 11 bytes
};
constexpr uint64_t kUndoShortStepSize = 8;
constexpr uint64_t kUndoLongStepSize = 42;
// Largest change logged by one record.
constexpr uint64_t kUndoChunkSize = 65000;
// Region size of each log's region stream.
constexpr uint64_t kUndoLogRegionSize = 4000;

class UNDOSTREAM : public STREAM {
  public:
    // Empties both logs and clears the failed flag; the text as it is now counts as saved.
    virtual void ClearHistory() = 0;
    // ClearHistory, then stops recording.
    virtual void SuspendRecording() = 0;
    virtual void ResumeRecording() = 0;
    // Writes a step record (cursor, anchor and selection kind) into the undo log, replacing a
    // step record that already ends it. When it cannot be written the stream goes into the
    // failed state: further recorded changes are refused until ClearHistory.
    virtual void MarkStep(uint32_t kind, uint64_t line, uint64_t column, uint64_t anchorLine,
                          uint64_t anchorColumn) = 0;
    // Removes a step record that ends the undo log, so the next changes join the step before;
    // answers whether there was one.
    virtual bool JoinStep() = 0;
    // Whether the undo log ends with a step record: nothing was recorded since the last
    // MarkStep (or JoinStep found none to join).
    virtual bool StepIsEmpty() = 0;
    // Reverses the last step through target (nullptr: this stream). Every out-parameter may be
    // nullptr; changedOut tells whether any text changed, the others receive the step record
    // that holds the cursor state to restore.
    virtual bool Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                      uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) = 0;
    // Replays the last undone step; arguments as Undo.
    virtual bool Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                      uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) = 0;
    // The text differs from the saved one: the history does not stand where the last
    // MarkSaved (or ClearHistory) left it.
    virtual bool IsModified() = 0;
};

class _UNDOSTREAM final : public UNDOSTREAM {
  public:
    // A log: a region stream and its length just after its last step record (0 for none).
    struct Log {
        STREAM* stream = nullptr;
        uint64_t mark = 0;
    };

    void Retain() override;
    void Release() override;
    void Clear() override;
    void* GetInterface(const char* name) override;
    uint64_t GetLength() override;
    void Read(uint64_t position, void* buffer, uint64_t n) override;
    bool Insert(uint64_t position, const void* data, uint64_t n) override;
    bool Delete(uint64_t position, uint64_t n) override;
    uint8_t ReadByte(uint64_t position) override;

    void ClearHistory() override;
    void SuspendRecording() override;
    void ResumeRecording() override;
    void MarkStep(uint32_t kind, uint64_t line, uint64_t column, uint64_t anchorLine,
                  uint64_t anchorColumn) override;
    bool JoinStep() override;
    bool StepIsEmpty() override;
    bool Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
              uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) override;
    bool Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
              uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) override;
    bool IsModified() override;

    // The text as it is now is the saved text. Undo and Redo carry that mark along, so the
    // document reads as not modified again whenever they lead back to this state; a change
    // made outside them that forgets the redo steps holding the mark loses it until the next
    // MarkSaved. Nothing is copied: the mark is a log and a length.
    void MarkSaved();

    // Inspection of the logs (tests, salvage diagnostics): the log streams are not retained.
    const Log& UndoLog() const { return undoLog; }
    const Log& RedoLog() const { return redoLog; }
    bool IsFailed() const { return failed != 0; }
    bool IsRecording() const { return recording != 0; }

    // A step record as read back from a log.
    struct Step {
        uint32_t kind = 0;
        uint64_t line = 0, column = 0, anchorLine = 0, anchorColumn = 0;
    };

  private:
    friend _UNDOSTREAM* CreateUndoStream(STREAM* stream);

    _UNDOSTREAM() = default;
    ~_UNDOSTREAM() override;

    Log* ChooseLog();
    bool RecordInsert(Log* log, uint64_t position, const uint8_t* data, uint64_t n);
    bool RecordDelete(Log* log, uint64_t position, uint64_t n);
    bool WriteStep(Log* log, const Step& step, bool replace);
    void RemoveStep(Log* log);
    bool ReadStep(Log* log, Step* step);
    bool Replay(Log* log, STREAM* target, bool* changed);
    bool ReplayStep(Log* log, Log* keepFirst, STREAM* target, bool* changed, Step* answer);
    static void ClearLog(Log* log);
    static uint64_t ChangesEnd(const Log* log);
    Log* OtherLog(const Log* log) { return log == &undoLog ? &redoLog : &undoLog; }

    uint32_t refCount = 1;
    Log undoLog;
    Log redoLog;
    STREAM* stream = nullptr;
    uint8_t undoing = 0;
    uint8_t redoing = 0;
    uint8_t recording = 0;
    uint8_t failed = 0;
    // The saved text: the state in which savedLog, cut back to savedLength, held no change
    // records beyond it. In the undo log that is the state reached when its changes end at
    // savedLength; in the redo log, the one Redo reaches when its replay cuts the log back to
    // savedLength. nullptr once the saved state can no longer be reached.
    Log* savedLog = nullptr;
    uint64_t savedLength = 0;
};

// A new undo stream over stream (retained), with empty logs and recording off; nullptr when a
// log cannot be created.
_UNDOSTREAM* CreateUndoStream(STREAM* stream);

} // namespace varn
