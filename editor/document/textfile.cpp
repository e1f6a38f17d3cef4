// Documents: name resolution, loading a file into its text stream, file types chosen by name
// pattern, and the SOURCE operations the view paints and queries through. Saving and the
// salvage files are in textsave.cpp.
#include "document/textfile.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/blockstore.h"
#include "base/ref.h"
#include "base/reporter.h"
#include "base/salvage.h"
#include "base/timinglog.h"
#include "base/unicode.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/fileload.h"
#include "files/iterate.h"

namespace varn {

namespace {

TEXTFILE* firstDocument = nullptr;

// Bytes of the file read at a time, each piece straight into the stream's block memory.
constexpr size_t kReadPieceSize = 32768;
// Progress goes out once per this share of the file (and at least once per piece read): each
// report hands the lock to a waiting user-interface thread and back, which for every piece of a
// large file cost the window more than the reading itself.
constexpr uint64_t kLoadProgressSteps = 1024;
constexpr size_t kMaxSettingName = 100; // 99 characters and the terminator

bool HasPathSyntax(const char* pattern) {
    return std::strstr(pattern, "**") != nullptr || std::strchr(pattern, '\\') != nullptr ||
           std::strchr(pattern, '/') != nullptr;
}

// The state of one load, for FillFromFile.
struct LoadState {
    FileHandle file;
    uint32_t level;
    uint64_t total = 0;    // bytes in the stream so far
    uint64_t pending = 0;  // bytes of the last read, in the stream once the next fill is asked
    uint64_t reported = 0; // bytes counted by the last progress report
    uint64_t step = 0;     // bytes between two progress reports
    bool stoppedByCancel = false;
    Utf8Check utf8 = {}; // the bytes read so far, validated as UTF-8 while they are at hand
};

// Reads the next piece of the file into room. Asked for the next piece, the stream has taken
// the one before: its progress is reported and the cancel tested before reading on. Answers 0
// on a failed or empty read and on a cancel.
uint64_t FillFromFile(void* context, char* room, uint64_t size) {
    LoadState* load = static_cast<LoadState*>(context);
    if (load->pending) {
        load->total += load->pending;
        load->pending = 0;
        if (load->total - load->reported >= load->step) {
            load->reported = load->total;
            SetProgress(load->level, load->total / 256);
        }
        if (IsCancelled()) {
            load->stoppedByCancel = true;
            return 0;
        }
    }
    uint64_t got = 0;
    if (!FileRead(load->file, room, size, &got)) return 0;
    load->utf8.AddBytes(room, got);
    load->pending = got;
    return got;
}

// After each part of a load over several threads: progress as FillFromFile reports it, and
// the cancel.
bool AdvanceLoad(void* context, uint64_t appended) {
    LoadState* load = static_cast<LoadState*>(context);
    load->total = appended;
    if (load->total - load->reported >= load->step) {
        load->reported = load->total;
        SetProgress(load->level, load->total / 256);
    }
    if (IsCancelled()) {
        load->stoppedByCancel = true;
        return false;
    }
    return true;
}

// The reporter of a load: holds a low-memory report back until what was read has been given
// back, since showing the message needs memory of its own (its window, its paint buffers), and
// stops the load at once. Everything else goes to the thread's own reporter.
class LoadReporter final : public ForwardingReporter {
  public:
    void ResetCancel() override {
        ranOut_ = false;
        ForwardingReporter::ResetCancel();
    }
    bool IsCancelled() override { return ranOut_ || ForwardingReporter::IsCancelled(); }
    void ReportLowMemory(const char*) override { ranOut_ = true; }
    bool RanOut() const { return ranOut_; }

  private:
    bool ranOut_ = false;
};

} // namespace

TextEncoding ResolveEncoding(EncodingSetting setting, bool bytesAreUtf8) {
    switch (setting) {
    case EncodingSetting::Utf8:
        return TextEncoding::Utf8;
    case EncodingSetting::Cp437:
        return TextEncoding::Cp437;
    case EncodingSetting::Cp1252:
        return TextEncoding::Cp1252;
    case EncodingSetting::Latin1:
        return TextEncoding::Latin1;
    case EncodingSetting::Auto:
        break;
    }
    return bytesAreUtf8 ? TextEncoding::Utf8 : TextEncoding::FontCodePage;
}

void TEXTFILE::SetEncoding(TextEncoding encoding) {
    if (!stream || stream->GetEncoding() == encoding) return;
    stream->SetEncoding(encoding);
    encodingDecided = 1;
    // Every row may show differently now: the observers hear of a change of nothing.
    TextChanged(true, 0, 0, 0, ~uint64_t{0});
}

TEXTFILE* FirstDocument() {
    return firstDocument;
}

TEXTFILE::TEXTFILE(VIEW* view, const char* name) {
    CONFIG_SWITCH* viewConfig = view ? view->GetConfig() : nullptr;
    config = viewConfig;
    if (config) config->Retain();

    if (name && *name) {
        if (!GetFullPath(nullptr, name, fileName, sizeof fileName)) {
            fileName[0] = 0;
            ReportError(name, "Invalid file name.");
        }
    }
    Load();
    // A load begun at the start for the file named on the command line is for the program's
    // first document: if that was not it, it never will be.
    DiscardEarlyLoad();
    nextDocument = firstDocument;
    firstDocument = this;
}

namespace {

// Gives fileName the spelling its directory entry has; answers whether the file exists.
bool TakeDirectorySpelling(char* fileName, size_t size) {
    if (!fileName[0]) return false;
    char entryName[kMaxPath];
    if (!GetFileInfo(fileName, entryName, sizeof entryName, nullptr, nullptr, nullptr, nullptr, 0))
        return false;
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (SplitPath(fileName, &prefixLength, &rooted, &directoryLength, &extensionStart) &&
        directoryLength + std::strlen(entryName) < size) {
        std::memcpy(fileName + directoryLength, entryName, std::strlen(entryName) + 1);
    }
    return true;
}

// The document's file opened for its load, positioned at its start, with its length; 0 after
// reporting why it cannot be loaded (*refused: it cannot fit the memory there is). Only a
// regular file has bytes to load: a directory has none, and a device such as /dev/zero answers
// a length of 0 and never ends. Such a thing is not even opened (opening a device may act on
// it); the open file is looked at once more, in case the name was given to something else
// meanwhile.
FileHandle OpenForLoad(TEXTFILE* document, uint64_t* length, bool* refused) {
    const char* fileName = document->fileName;
    FileHandle file = 0;
    if (IsRegularFile(fileName)) {
        file = FileOpenReadWrite(fileName);
        if (!file) {
            file = FileOpenRead(fileName);
            if (file) document->readOnly = 1;
        } else {
            // Running with privileges that ignore permission bits, the write-protect
            // attribute is still the user's wish: honour it.
            uint32_t attributes = 0;
            if (FileAttributes(fileName, &attributes) && (attributes & kFileAttributeReadOnly))
                document->readOnly = 1;
        }
    }
    *length = 0;
    if (file && (!FileIsRegular(file) || !SeekFile(file, 0, 2, length))) {
        FileClose(file);
        file = 0;
    }
    if (!file) {
        ReportError(fileName, "Cannot read file.");
        return 0;
    }
    // A file that cannot fit is never begun: a load that fills the memory ends in the
    // system's out-of-memory killer, which takes other programs with it.
    uint64_t available = AvailableMemory();
    if (!LoadFits(*length, available)) {
        FileClose(file);
        char message[kMaxPath + 100];
        FormatNoRoomMessage(fileName, *length, available, message, sizeof message);
        ReportError(fileName, message);
        *refused = true;
        return 0;
    }
    SeekFileTo(file, 0);
    return file;
}

// Reads the open file into the document's stream and closes it, noting whether its bytes are
// UTF-8; answers false when memory ran out (nothing is reported yet then).
bool ReadIntoStream(TEXTFILE* document, FileHandle file, uint64_t length) {
    TEXTSTREAM* stream = document->stream;
    TimingMark("load begins");
    LoadReporter loadReporter;
    LoadState load{file, BeginProgress(length / 256)};
    load.step = length / kLoadProgressSteps;
    // The file goes straight into block memory, so no buffer is needed between the file and
    // the stream (and none can be missing under memory pressure): a large file over several
    // threads, each reading parts of it into blocks of its own.
    ParallelLoadResult parallel =
        LoadInParallel(stream, file, length, AdvanceLoad, &load, &load.utf8);
    // Otherwise, and for whatever the file has grown by meanwhile, in pieces of up to one
    // block, each read where the stream keeps it.
    load.total = parallel.appended;
    if (!parallel.used || (parallel.appended == length && !parallel.stopped)) {
        SeekFileTo(file, load.total);
        stream->AppendInPlace(kReadPieceSize, FillFromFile, &load);
    }
    if (load.total != length && FileLength(file) == length && !load.stoppedByCancel &&
        !IsCancelled())
        ReportError(document->fileName, "Error reading file.");
    document->bytesAreUtf8 = load.utf8.Valid() ? 1 : 0;
    FileClose(file);
    EndProgress(load.level);
    TimingMark("load ends");
    return !loadReporter.RanOut();
}

} // namespace

void TEXTFILE::Load() {
    const bool exists = TakeDirectorySpelling(fileName, sizeof fileName);
    if (IsCancelled()) return;

    stream = CreateTextStream();
    if (!stream) {
        ReportLowMemory("editor\\textfile 564");
        return;
    }
    stream->SetMonitor(this);

    bool refused = false;
    if (exists) {
        uint64_t length = 0;
        if (FileHandle file = OpenForLoad(this, &length, &refused)) {
            stream->SuspendRecording();
            if (!ReadIntoStream(this, file, length)) {
                // Everything read goes back before the message is shown, under this file's name.
                stream->SetMonitor(nullptr);
                stream->Release();
                stream = nullptr;
                RestoreMemoryReserve();
                ReportLowMemory(fileName);
                return;
            }
        }
    }

    stream->ResumeRecording();

    if (refused || IsCancelled()) {
        stream->SetMonitor(nullptr);
        stream->Release();
        stream = nullptr;
        return;
    }
    ChooseFileType();
}

TEXTFILE::~TEXTFILE() {
    for (TEXTFILE** link = &firstDocument; *link; link = &(*link)->nextDocument) {
        if (*link == this) {
            *link = nextDocument;
            break;
        }
    }
    if (stream) {
        // Somebody may still hold the stream; it must not call back into a freed document.
        stream->SetMonitor(nullptr);
        stream->Release();
    }
    if (config) config->Release();
}

void TEXTFILE::Retain() {
    ++refCount;
}

void TEXTFILE::Release() {
    if (--refCount == 0) delete this;
}

TEXTSTREAM* TEXTFILE::QueryInterface(const char* name) {
    if (!stream || !name || std::strcmp(name, "TEXTSTREAM") != 0) return nullptr;
    stream->Retain();
    return stream;
}

SOURCEMONITOR* TEXTFILE::AddMonitor(SOURCEMONITOR* monitor) {
    SOURCEMONITOR* previous = monitors;
    if (monitor) {
        monitor->nextMonitor = monitors;
        monitors = monitor;
    }
    return previous;
}

void TEXTFILE::RemoveMonitor(SOURCEMONITOR* monitor) {
    for (SOURCEMONITOR** link = &monitors; *link; link = &(*link)->nextMonitor) {
        if (*link == monitor) {
            *link = monitor->nextMonitor;
            monitor->nextMonitor = nullptr;
            return;
        }
    }
}

void TEXTFILE::TextChanged(bool inserted, uint64_t offset, uint64_t length, uint64_t firstLine,
                           uint64_t lastLine) {
    for (SOURCEMONITOR* m = monitors; m;) {
        SOURCEMONITOR* next = m->nextMonitor; // an observer may remove itself
        m->TextChanged(this, inserted, offset, length, firstLine, lastLine);
        m = next;
    }
}

uint64_t TEXTFILE::LineCount() {
    return stream ? stream->LineCount() : 1;
}

uint64_t TEXTFILE::LineLength(uint64_t line) {
    return stream ? stream->LineLength(line) : 0;
}

const char* TEXTFILE::LineFeedName(uint64_t line) {
    return stream ? stream->LineFeedName(line) : nullptr;
}

void TEXTFILE::GetState(bool* modified, bool* readOnlyOut) {
    if (modified) *modified = stream && stream->IsModified();
    if (readOnlyOut) *readOnlyOut = readOnly != 0;
}

void TEXTFILE::ChooseFileType() {
    if (!config) {
        if (stream) stream->LoadSettings(nullptr);
        return;
    }
    const char* namePart = "";
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (fileName[0] &&
        SplitPath(fileName, &prefixLength, &rooted, &directoryLength, &extensionStart))
        namePart = fileName + directoryLength;

    char typeName[kMaxSettingName] = {};
    if (Ref<CONFIG_ITERATOR> keys = Adopt(config->CreateKeyIterator("FileTypes"))) {
        char key[kMaxSettingName];
        while (keys->Next(key, sizeof key)) {
            bool match =
                HasPathSyntax(key) ? MatchPathPattern(key, fileName) : MatchWildcard(key, namePart);
            if (match) {
                if (!config->GetString("FileTypes", key, nullptr, typeName, sizeof typeName))
                    typeName[0] = 0;
                break;
            }
        }
    }

    Ref<CONFIG_SECTION> typeSection = Adopt(CreateConfigSection(config, typeName));
    Ref<CONFIG_SECTION> globalSection = Adopt(CreateConfigSection(config, nullptr));
    Ref<CONFIG_SECTION> settings;
    if (typeSection && globalSection)
        settings = Adopt(CreateConfigSectionStack(nullptr, typeSection.get(), globalSection.get()));
    if (settings) {
        uint8_t flag = 0;
        showVirtualSpace = settings->GetNumber("ShowVirtualSpace", 1, &flag) ? flag : 0;
        saveBackups = settings->GetNumber("SaveBackups", 1, &flag) ? flag : 0;
        preserveFileLinks = settings->GetNumber("PreserveFileLinks", 1, &flag) ? flag : 1;
        if (stream) stream->LoadSettings(settings.get());
        if (stream && !encodingDecided) {
            char value[32] = "";
            EncodingSetting setting = EncodingSetting::Auto;
            if (settings->GetString("Encoding", nullptr, value, sizeof value))
                ParseEncodingSetting(value, &setting);
            stream->SetEncoding(ResolveEncoding(setting, bytesAreUtf8 != 0));
            encodingDecided = 1;
        }
    }
}

namespace {

// One row of a document for painting: read (line, column, out, count) fills out with the row's
// cells; the selection's part of the row gets its attribute, and a selection reaching into
// virtual space is padded with blanks.
template <typename Cell, typename Read>
uint64_t ReadDisplay(TEXTSTREAM* stream, const DisplayLineRequest& request, Cell* text,
                     uint8_t* attributes, uint8_t* restAttribute, Read read) {
    const uint64_t line = request.from.line, column = request.from.column;
    const uint64_t count = request.count;
    const char* showChars = request.showChars;
    uint64_t firstLine = request.selection.start.line, firstColumn = request.selection.start.column;
    uint64_t lastLine = request.selection.end.line, lastColumn = request.selection.end.column;
    const uint32_t kind = request.selection.kind;
    if (restAttribute) *restAttribute = kAttributeNormal;
    if (!stream || line >= stream->LineCount()) return 0;

    uint64_t written = read(line, column, text, count, showChars);

    // The selected columns of this line as [selStart, selEnd); selEnd of all ones runs past
    // the end of the row.
    constexpr uint64_t kOpen = ~uint64_t(0);
    bool selected = false;
    uint64_t selStart = 0, selEnd = 0;
    if (kind == 1 || kind == 2) {
        if (firstLine > lastLine || (firstLine == lastLine && firstColumn > lastColumn)) {
            std::swap(firstLine, lastLine);
            std::swap(firstColumn, lastColumn);
        }
        if (line >= firstLine && line <= lastLine) {
            selStart = line == firstLine ? firstColumn : 0;
            selEnd = line == lastLine ? lastColumn : kOpen;
            selected = selStart < selEnd;
        }
    } else if (kind == 3) {
        if (firstLine > lastLine) std::swap(firstLine, lastLine);
        if (line >= firstLine && line <= lastLine) {
            selStart = 0;
            selEnd = kOpen;
            selected = true;
        }
    } else if (kind == 4) {
        if (firstLine > lastLine) std::swap(firstLine, lastLine);
        if (firstColumn > lastColumn) std::swap(firstColumn, lastColumn);
        if (line >= firstLine && line <= lastLine) {
            selStart = firstColumn;
            selEnd = lastColumn;
            selected = selStart < selEnd;
        }
    }
    if (selected && selEnd != kOpen && selEnd <= column) selected = false;

    // Relative to the row, limited to count.
    uint64_t from = 0, to = 0;
    bool runsOn = false;
    if (selected) {
        from = selStart > column ? selStart - column : 0;
        if (from > count) from = count;
        if (selEnd == kOpen || selEnd - column > count) {
            to = count;
            runsOn = true;
        } else {
            to = selEnd - column;
        }
    }

    if (attributes) {
        // A selection in virtual space is drawn: pad the text with blanks up to where the
        // selected part starts (so the blanks before it keep the normal colour) or ends.
        uint64_t padTo = 0;
        if (selected) padTo = runsOn ? from : to;
        for (; written < padTo; ++written)
            text[written] = ' ';
        for (uint64_t i = 0; i < written; ++i)
            attributes[i] =
                (selected && i >= from && i < to) ? kAttributeSelected : kAttributeNormal;
    }
    if (restAttribute && selected && runsOn) *restAttribute = kAttributeSelected;
    return written;
}

} // namespace

uint64_t TEXTFILE::ReadDisplayLine(const DisplayLineRequest& request, char* text,
                                   uint8_t* attributes, uint8_t* restAttribute) {
    return ReadDisplay(
        stream, request, text, attributes, restAttribute,
        [&](uint64_t line, uint64_t column, char* out, uint64_t count, const char* showChars) {
            return stream->ReadColumns(line, column, out, count,
                                       showVirtualSpace ? showChars : nullptr);
        });
}

uint64_t TEXTFILE::ReadDisplayCells(const DisplayLineRequest& request, uint64_t* cells,
                                    uint8_t* attributes, uint8_t* restAttribute) {
    return ReadDisplay(
        stream, request, cells, attributes, restAttribute,
        [&](uint64_t line, uint64_t column, uint64_t* out, uint64_t count, const char* showChars) {
            return stream->ReadCells(line, column, out, count,
                                     showVirtualSpace ? showChars : nullptr);
        });
}

void (*namedDocumentShown)(const char* name) = nullptr;

bool OpenTextFile(VIEW* view, const char* name) {
    if (name && *name && view && view->SelectSourceByName(name)) {
        if (namedDocumentShown) namedDocumentShown(name);
        return true;
    }
    Ref<TEXTFILE> document = Adopt(new (std::nothrow) TEXTFILE(view, name));
    if (!document) {
        ReportLowMemory("editor\\textfile 656");
        return false;
    }
    bool shown = document->stream && view && view->AddSource(document.get());
    if (shown && name && *name && namedDocumentShown) namedDocumentShown(name);
    return shown;
}

} // namespace varn
