// The undo stream: records every change passing through it into the undo log (or the redo log
// while undoing) before applying it below, replays the logs backwards for Undo and Redo, and
// follows the saved state through them. Owns both logs and holds the stream below; the text
// stream owns one per document.
#include "storage/undostream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/ref.h"
#include "base/reporter.h"
#include "storage/rstream.h"

namespace varn {

namespace {

constexpr uint64_t kMaxShortPosition = 0xFFFFFF;

void Put(uint8_t* out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint64_t Get(const uint8_t* in, unsigned bytes) {
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    return value;
}

bool Append(STREAM* log, const uint8_t* bytes, uint64_t n) {
    return log->Insert(log->GetLength(), bytes, n);
}

// Cuts the log back to length.
void CutTo(STREAM* log, uint64_t length) {
    uint64_t now = log->GetLength();
    if (now > length) log->Delete(length, now - length);
}

uint8_t LastByte(STREAM* log) {
    uint64_t n = log->GetLength();
    return n ? log->ReadByte(n - 1) : 0;
}

} // namespace

_UNDOSTREAM* CreateUndoStream(STREAM* stream) {
    if (!stream) return nullptr;
    Ref<_UNDOSTREAM> u = Adopt(new (std::nothrow) _UNDOSTREAM());
    if (!u) return nullptr;
    stream->Retain();
    u->stream = stream;
    u->undoLog.stream = CreateRegionStream(kUndoLogRegionSize);
    u->redoLog.stream = CreateRegionStream(kUndoLogRegionSize);
    if (!u->undoLog.stream || !u->redoLog.stream) return nullptr;
    u->ClearHistory();
    return u.release();
}

_UNDOSTREAM::~_UNDOSTREAM() {
    if (undoLog.stream) undoLog.stream->Release();
    if (redoLog.stream) redoLog.stream->Release();
    if (stream) stream->Release();
}

void _UNDOSTREAM::Retain() {
    ++refCount;
}

void _UNDOSTREAM::Release() {
    if (--refCount == 0) delete this;
}

void _UNDOSTREAM::Clear() {
    stream->Clear();
    ClearHistory();
}

void* _UNDOSTREAM::GetInterface(const char* name) {
    return stream->GetInterface(name);
}

uint64_t _UNDOSTREAM::GetLength() {
    return stream->GetLength();
}

void _UNDOSTREAM::Read(uint64_t position, void* buffer, uint64_t n) {
    stream->Read(position, buffer, n);
}

uint8_t _UNDOSTREAM::ReadByte(uint64_t position) {
    return stream->ReadByte(position);
}

void _UNDOSTREAM::ClearLog(Log* log) {
    log->stream->Clear();
    log->mark = 0;
}

void _UNDOSTREAM::ClearHistory() {
    ClearLog(&undoLog);
    ClearLog(&redoLog);
    failed = 0;
    savedLog = &undoLog;
    savedLength = 0;
}

// The log's length without a step record that ends it: where its last change record ends.
uint64_t _UNDOSTREAM::ChangesEnd(const Log* log) {
    STREAM* ls = log->stream;
    uint64_t length = ls->GetLength();
    if (length == 0 || length != log->mark) return length;
    return length - (LastByte(ls) == kUndoLongStep ? kUndoLongStepSize : kUndoShortStepSize);
}

void _UNDOSTREAM::MarkSaved() {
    savedLog = &undoLog;
    savedLength = ChangesEnd(&undoLog);
}

void _UNDOSTREAM::SuspendRecording() {
    ClearHistory();
    recording = 0;
}

void _UNDOSTREAM::ResumeRecording() {
    recording = 1;
}

// The log a change is recorded into, or nullptr when changes are refused (failed state). A new
// change outside Undo and Redo forgets what was undone.
_UNDOSTREAM::Log* _UNDOSTREAM::ChooseLog() {
    if (failed) return nullptr;
    if (undoing) return &redoLog;
    if (!redoing) {
        ClearLog(&redoLog);
        // The saved state lay among the steps just forgotten: no history leads back to it.
        if (savedLog == &redoLog) savedLog = nullptr;
    }
    return &undoLog;
}

bool _UNDOSTREAM::Insert(uint64_t position, const void* data, uint64_t n) {
    if (n == 0 || !recording) return stream->Insert(position, data, n);
    Log* log = ChooseLog();
    if (!log) return false;
    return RecordInsert(log, position, static_cast<const uint8_t*>(data), n);
}

bool _UNDOSTREAM::Delete(uint64_t position, uint64_t n) {
    if (n == 0 || !recording) {
        stream->Delete(position, n);
        return true;
    }
    Log* log = ChooseLog();
    if (!log) return false;
    return RecordDelete(log, position, n);
}

bool _UNDOSTREAM::RecordInsert(Log* log, uint64_t position, const uint8_t* data, uint64_t n) {
    STREAM* ls = log->stream;
    if (n == 1 && position <= kMaxShortPosition) {
        uint64_t start = ls->GetLength();
        uint8_t record[4];
        Put(record, position, 3);
        record[3] = kUndoInsertByte;
        if (Append(ls, record, 4) && stream->Insert(position, data, 1)) return true;
        CutTo(ls, start);
        return false;
    }
    auto level = BeginProgress(n);
    uint64_t done = 0;
    bool ok = true;
    while (done < n) {
        uint64_t chunk = std::min(n - done, kUndoChunkSize);
        if (IsCancelled()) {
            ok = false;
            break;
        }
        uint64_t start = ls->GetLength();
        uint8_t record[11];
        Put(record, position, 8);
        Put(record + 8, chunk, 2);
        record[10] = kUndoInsertChunk;
        if (!Append(ls, record, 11) || !stream->Insert(position, data + done, chunk)) {
            CutTo(ls, start);
            ok = false;
            break;
        }
        position += chunk;
        done += chunk;
        SetProgress(level, done);
    }
    EndProgress(level);
    return ok;
}

// Deleted bytes are saved in the log before they go. Chunks are taken from the end of the range
// backwards, so a backwards replay re-inserts the lowest chunk first and every saved position
// is right when it is used.
bool _UNDOSTREAM::RecordDelete(Log* log, uint64_t position, uint64_t n) {
    STREAM* ls = log->stream;
    if (n == 1 && position <= kMaxShortPosition) {
        uint64_t start = ls->GetLength();
        uint8_t record[4];
        Put(record, position, 3);
        record[3] = kUndoDeleteByte;
        if (ls->InsertFromStream(start, stream, position, 1, true) && Append(ls, record, 4) &&
            stream->Delete(position, 1))
            return true;
        CutTo(ls, start);
        return false;
    }
    auto level = BeginProgress(n);
    uint64_t end = position + n;
    bool ok = true;
    while (end > position) {
        uint64_t chunk = std::min(end - position, kUndoChunkSize);
        if (IsCancelled()) {
            ok = false;
            break;
        }
        uint64_t start = ls->GetLength();
        uint8_t record[11];
        Put(record, end - chunk, 8);
        Put(record + 8, chunk, 2);
        record[10] = kUndoDeleteChunk;
        if (!ls->InsertFromStream(start, stream, end - chunk, chunk, true) ||
            !Append(ls, record, 11) || !stream->Delete(end - chunk, chunk)) {
            CutTo(ls, start);
            ok = false;
            break;
        }
        end -= chunk;
        SetProgress(level, position + n - end);
    }
    EndProgress(level);
    return ok;
}

// Removes the step record that ends the log (the caller checked there is one) and restores
// mark: a short record by its step length, a long one from its previous-mark field.
void _UNDOSTREAM::RemoveStep(Log* log) {
    STREAM* ls = log->stream;
    uint64_t length = ls->GetLength();
    if (LastByte(ls) == kUndoShortStep) {
        uint8_t r[kUndoShortStepSize];
        ls->Read(length - kUndoShortStepSize, r, kUndoShortStepSize);
        log->mark -= r[5];
        CutTo(ls, length - kUndoShortStepSize);
    } else {
        uint8_t r[kUndoLongStepSize];
        ls->Read(length - kUndoLongStepSize, r, kUndoLongStepSize);
        log->mark = Get(r + 32, 8);
        CutTo(ls, length - kUndoLongStepSize);
    }
}

bool _UNDOSTREAM::WriteStep(Log* log, const Step& step, bool replace) {
    STREAM* ls = log->stream;
    uint64_t length = ls->GetLength();
    if (length == log->mark && length != 0) {
        if (!replace) return true;
        RemoveStep(log);
        length = ls->GetLength();
    }
    int64_t delta = int64_t(step.anchorColumn - step.column);
    uint64_t stepLength = length + kUndoShortStepSize - log->mark;
    bool ok;
    if (step.line == step.anchorLine && step.line <= 0xFFFF && step.column <= 0xFFFF &&
        delta >= -128 && delta <= 127 && stepLength <= 255) {
        uint8_t r[kUndoShortStepSize];
        Put(r, step.line, 2);
        Put(r + 2, step.column, 2);
        r[4] = uint8_t(int8_t(delta));
        r[5] = uint8_t(stepLength);
        r[6] = uint8_t(step.kind);
        r[7] = kUndoShortStep;
        ok = Append(ls, r, sizeof r);
    } else {
        uint8_t r[kUndoLongStepSize];
        Put(r, step.line, 8);
        Put(r + 8, step.column, 8);
        Put(r + 16, step.anchorLine, 8);
        Put(r + 24, step.anchorColumn, 8);
        Put(r + 32, log->mark, 8);
        r[40] = uint8_t(step.kind);
        r[41] = kUndoLongStep;
        ok = Append(ls, r, sizeof r);
    }
    if (!ok) {
        CutTo(ls, length);
        return false;
    }
    log->mark = ls->GetLength();
    return true;
}

bool _UNDOSTREAM::ReadStep(Log* log, Step* step) {
    STREAM* ls = log->stream;
    uint64_t length = ls->GetLength();
    if (length == 0 || length != log->mark) return false;
    uint8_t type = LastByte(ls);
    if (type == kUndoShortStep && length >= kUndoShortStepSize) {
        uint8_t r[kUndoShortStepSize];
        ls->Read(length - kUndoShortStepSize, r, kUndoShortStepSize);
        step->line = step->anchorLine = Get(r, 2);
        step->column = Get(r + 2, 2);
        step->anchorColumn = step->column + uint64_t(int64_t(int8_t(r[4])));
        step->kind = r[6];
    } else if (type == kUndoLongStep && length >= kUndoLongStepSize) {
        uint8_t r[kUndoLongStepSize];
        ls->Read(length - kUndoLongStepSize, r, kUndoLongStepSize);
        step->line = Get(r, 8);
        step->column = Get(r + 8, 8);
        step->anchorLine = Get(r + 16, 8);
        step->anchorColumn = Get(r + 24, 8);
        step->kind = r[40];
    } else {
        return false;
    }
    RemoveStep(log);
    return true;
}

void _UNDOSTREAM::MarkStep(uint32_t kind, uint64_t line, uint64_t column, uint64_t anchorLine,
                           uint64_t anchorColumn) {
    Step step{kind, line, column, anchorLine, anchorColumn};
    if (!WriteStep(&undoLog, step, true)) failed = 1;
}

bool _UNDOSTREAM::JoinStep() {
    Step step;
    return ReadStep(&undoLog, &step);
}

bool _UNDOSTREAM::StepIsEmpty() {
    const uint64_t length = undoLog.stream->GetLength();
    return length != 0 && length == undoLog.mark;
}

// Applies the log's records backwards through target down to its mark, cutting each applied
// record off. Changes made through target are recorded again (into the other log). A reversing
// change that target refuses (cancel, a log that cannot grow) ends the replay with its record
// kept, so the log always matches the text.
// The saved-state mark crosses over with the records: cutting the undo log below the saved
// length leaves the saved state behind in the redo log, at the length that log had before the
// record's reversal was written there; cutting the redo log back to the saved length reaches
// the saved state, which then stands at the end of the undo log's changes.
bool _UNDOSTREAM::Replay(Log* log, STREAM* target, bool* changed) {
    STREAM* ls = log->stream;
    Log* other = OtherLog(log);
    const uint64_t startLength = ls->GetLength();
    auto level = BeginProgress(startLength - log->mark);
    bool ok = true;
    while (ls->GetLength() > log->mark) {
        if (IsCancelled()) {
            ok = false;
            break;
        }
        uint64_t length = ls->GetLength();
        SetProgress(level, startLength - length);
        const uint64_t otherLength = other->stream->GetLength();
        uint8_t type = LastByte(ls);
        uint64_t size = 0;
        if (type == kUndoInsertByte && length >= 4) {
            uint8_t r[4];
            ls->Read(length - 4, r, 4);
            if (!target->Delete(Get(r, 3), 1)) {
                ok = false;
                break;
            }
            size = 4;
        } else if (type == kUndoInsertChunk && length >= 11) {
            uint8_t r[11];
            ls->Read(length - 11, r, 11);
            if (!target->Delete(Get(r, 8), Get(r + 8, 2))) {
                ok = false;
                break;
            }
            size = 11;
        } else if (type == kUndoDeleteByte && length >= 5) {
            uint8_t r[4];
            ls->Read(length - 4, r, 4);
            if (!target->InsertFromStream(Get(r, 3), ls, length - 5, 1, true)) {
                ok = false;
                break;
            }
            size = 5;
        } else if (type == kUndoDeleteChunk && length >= 11) {
            uint8_t r[11];
            ls->Read(length - 11, r, 11);
            uint64_t n = Get(r + 8, 2);
            if (length < n + 11 ||
                !target->InsertFromStream(Get(r, 8), ls, length - 11 - n, n, true)) {
                ok = false;
                break;
            }
            size = n + 11;
        } else {
            ok = false;
            break;
        }
        *changed = true;
        CutTo(ls, length - size);
        if (savedLog == &undoLog && log == &undoLog && length == savedLength) {
            savedLog = &redoLog;
            savedLength = otherLength;
        } else if (savedLog == &redoLog && log == &redoLog && length - size == savedLength) {
            savedLog = &undoLog;
            savedLength = ChangesEnd(&undoLog);
        }
    }
    EndProgress(level);
    return ok;
}

namespace {

void Answer(const _UNDOSTREAM::Step& step, uint32_t* kindOut, uint64_t* lineOut,
            uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    if (kindOut) *kindOut = step.kind;
    if (lineOut) *lineOut = step.line;
    if (columnOut) *columnOut = step.column;
    if (anchorLineOut) *anchorLineOut = step.anchorLine;
    if (anchorColumnOut) *anchorColumnOut = step.anchorColumn;
}

} // namespace

// Shared by Undo and Redo: takes the step record that ends log (keeping a copy in keepFirst when
// given), replays log down to its mark through target, and answers the step record that then
// ends log, or the first one when nothing changed.
bool _UNDOSTREAM::ReplayStep(Log* log, Log* keepFirst, STREAM* target, bool* changed,
                             Step* answer) {
    Step first;
    bool haveFirst = ReadStep(log, &first);
    if (haveFirst && keepFirst && !WriteStep(keepFirst, first, false)) failed = 1;
    if (!Replay(log, target, changed)) return false;
    if (*changed) return ReadStep(log, answer);
    *answer = first;
    return haveFirst;
}

bool _UNDOSTREAM::Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    if (changedOut) *changedOut = 0;
    if (failed) return false;
    undoing = 1;
    // The step record the command loop wrote for this Undo goes to the redo log: it is the
    // cursor state Redo restores. The answer is the record written before the undone command.
    bool changed = false;
    Step answer;
    bool ok = ReplayStep(&undoLog, &redoLog, target ? target : this, &changed, &answer);
    undoing = 0;
    if (ok) Answer(answer, kindOut, lineOut, columnOut, anchorLineOut, anchorColumnOut);
    if (changedOut) *changedOut = changed ? 1 : 0;
    return ok;
}

bool _UNDOSTREAM::Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    if (changedOut) *changedOut = 0;
    if (failed) return false;
    redoing = 1;
    // The answer is the cursor state written by the Undo that this Redo takes back.
    bool changed = false;
    Step answer;
    bool ok = ReplayStep(&redoLog, nullptr, target ? target : this, &changed, &answer);
    redoing = 0;
    if (ok) Answer(answer, kindOut, lineOut, columnOut, anchorLineOut, anchorColumnOut);
    if (changedOut) *changedOut = changed ? 1 : 0;
    return ok;
}

// Step records do not count: the command loop writes one before every command, and moving the
// cursor changes no text. Called by the fatal-fault salvage too, so it reads only a byte or so.
bool _UNDOSTREAM::IsModified() {
    return savedLog != &undoLog || ChangesEnd(&undoLog) != savedLength;
}

} // namespace varn
