// Documents: a TEXTFILE is one open file (its full name, the text stream holding its bytes, the
// file-type settings chosen for it, the views watching it). It owns loading, saving with backups
// and the salvage files written after a fatal fault. Called by the open and save commands, the
// view (through SOURCE) and the start-up fault handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/files.h"
#include "text/textstream.h"
#include "view/textpos.h"
#include "view/view.h"

namespace varn {

class CONFIG_FILE;

// A document as views and command handlers see it. Operations in slot order.
// What one painted row asks of a document: the cells from a line and column on, at most count
// of them, the selection to mark (its corners in either order; kSelectNone marks nothing) and
// the marker characters for tabs and trailing blanks shown in virtual space (none: shown as
// blanks).
struct DisplayLineRequest {
    TextPos from;
    uint64_t count = 0;
    OrderedSelection selection;
    const char* showChars = nullptr;
};

class SOURCE {
  public:
    virtual void Retain() = 0;  // slot 0
    virtual void Release() = 0; // slot 1
    // slot 2: "TEXTSTREAM" (exact) answers the text stream with a new reference; else nullptr.
    virtual TEXTSTREAM* QueryInterface(const char* name) = 0;
    // slot 3: puts the observer at the head of the list; answers the previous head.
    virtual SOURCEMONITOR* AddMonitor(SOURCEMONITOR* monitor) = 0;
    // slot 4: takes the observer out of the list (nothing when it is not in it).
    virtual void RemoveMonitor(SOURCEMONITOR* monitor) = 0;
    // slot 5: no operation; answers 0.
    virtual uint32_t Reserved() = 0;
    // slot 6: the full name; empty for a document without a name.
    virtual const char* FileName() = 0;
    virtual uint64_t LineCount() = 0;                    // slot 7
    virtual uint64_t LineLength(uint64_t line) = 0;      // slot 8
    virtual const char* LineFeedName(uint64_t line) = 0; // slot 9
    // slot 10: one row of display cells with selection attributes (0x11 normal, 0x22
    // selected), for painting. Answers the number of cells written to text (and attributes,
    // which may be none); restAttribute (may be none) receives the attribute for the rest of
    // the row.
    virtual uint64_t ReadDisplayLine(const DisplayLineRequest& request, char* text,
                                     uint8_t* attributes, uint8_t* restAttribute) = 0;
    // slot 11: saves under the current name, or under newName when it is given.
    virtual bool Save(VIEW* view, const char* newName) = 0;
    // slot 12: the modified and read-only flags; either output may be nullptr.
    virtual void GetState(bool* modified, bool* readOnly) = 0;

    // Beyond the slots: the row of slot 10 as cell values (kCellByte and the rest in
    // text/textstream.h), which carry the characters of every encoding. By default the bytes
    // of slot 10, each shown through the font's code page (at most 1000 cells).
    virtual uint64_t ReadDisplayCells(const DisplayLineRequest& request, uint64_t* cells,
                                      uint8_t* attributes, uint8_t* restAttribute) {
        char text[1000];
        DisplayLineRequest limited = request;
        if (limited.count > sizeof text) limited.count = sizeof text;
        uint64_t n = ReadDisplayLine(limited, text, attributes, restAttribute);
        for (uint64_t i = 0; i < n; ++i)
            cells[i] = kCellByte + static_cast<uint8_t>(text[i]);
        return n;
    }
    // How the bytes are shown; setting it changes no byte and repaints every view.
    virtual TextEncoding GetEncoding() { return TextEncoding::FontCodePage; }
    virtual void SetEncoding(TextEncoding) {}

  protected:
    ~SOURCE() = default;
};

constexpr uint8_t kAttributeNormal = 0x11;
constexpr uint8_t kAttributeSelected = 0x22;

class TEXTFILE final : public SOURCE, public TEXTSTREAMMONITOR {
  public:
    // SOURCE
    void Retain() override;
    void Release() override;
    TEXTSTREAM* QueryInterface(const char* name) override;
    SOURCEMONITOR* AddMonitor(SOURCEMONITOR* monitor) override;
    void RemoveMonitor(SOURCEMONITOR* monitor) override;
    uint32_t Reserved() override { return 0; }
    const char* FileName() override { return fileName; }
    uint64_t LineCount() override;
    uint64_t LineLength(uint64_t line) override;
    const char* LineFeedName(uint64_t line) override;
    uint64_t ReadDisplayLine(const DisplayLineRequest& request, char* text, uint8_t* attributes,
                             uint8_t* restAttribute) override;
    // The same row as cell values (text/textstream.h, kCellByte and the rest), for painting the
    // characters of every encoding.
    uint64_t ReadDisplayCells(const DisplayLineRequest& request, uint64_t* cells,
                              uint8_t* attributes, uint8_t* restAttribute) override;
    bool Save(VIEW* view, const char* newName) override;
    void GetState(bool* modified, bool* readOnly) override;

    // TEXTSTREAMMONITOR: passes every change on to the observers, in list order.
    void TextChanged(bool inserted, uint64_t offset, uint64_t length, uint64_t firstLine,
                     uint64_t lastLine) override;

    // Loads the file (see OpenTextFile); the result always exists, possibly without a text
    // stream when loading was cancelled or the stream could not be made.
    TEXTFILE(VIEW* view, const char* name);

    // Reads the file-type settings for the current name from the "FileTypes" section.
    void ChooseFileType();

    uint32_t refCount = 1;
    TEXTFILE* nextDocument = nullptr; // program-wide list, newest first
    TEXTSTREAM* stream = nullptr;     // owned; nullptr when opening failed
    CONFIG_FILE* config = nullptr;    // the view's configuration, held
    char fileName[kMaxPath] = {};
    SOURCEMONITOR* monitors = nullptr;
    uint8_t showVirtualSpace = 0;
    uint8_t saveBackups = 0;
    uint8_t preserveFileLinks = 1;
    uint8_t readOnly = 0;
    // Whether the bytes read were valid UTF-8 (a new document's none are invalid), and whether
    // the encoding was settled: it is decided once, by the first choice of file type, and then
    // only changed by the user.
    uint8_t bytesAreUtf8 = 1;
    uint8_t encodingDecided = 0;

    TextEncoding GetEncoding() override {
        return stream ? stream->GetEncoding() : TextEncoding::Utf8;
    }
    // Shows the document's bytes in another encoding (the bytes stay as they are).
    void SetEncoding(TextEncoding encoding) override;

  private:
    ~TEXTFILE();
    void Load();
};

// The encoding a document gets: the setting's, or under "auto" UTF-8 when its bytes are valid
// UTF-8 (an empty or new document's are) and otherwise the font's code page.
TextEncoding ResolveEncoding(EncodingSetting setting, bool bytesAreUtf8);

// The newest document of the program-wide list (for the salvage and for tests).
TEXTFILE* FirstDocument();

// Makes the named document current in the view, or loads it and hands it to the view. An empty
// name makes a new unnamed document. Answers true when a document was selected or shown.
bool OpenTextFile(VIEW* view, const char* name);
// Called with the name each time OpenTextFile selects or shows a named document, on the thread
// that opened it; none: nobody listens. The start-up learns from it whether any file of its own
// command line opened. Set before any view exists.
extern void (*namedDocumentShown)(const char* name);

// The save sequence: writes the document's bytes to path, with a ".bak" backup of the previous
// contents when makeBackup is set. Never reports success unless the file holds the text. An
// existing file is overwritten in place only with a copy of its old bytes to put back (the
// backup or a spare copy) or with the room for the new text reserved, so that a full disk
// cannot leave it half written; when neither can be had, it is not written at all.
bool SaveTo(TEXTFILE* document, const char* path, bool makeBackup);

// Creates a new file whose name is derived from name ("temp.tmp" when empty) by placing ~n
// before the extension, with the attributes of templatePath (may be nullptr). Writes the full
// name used to outName and answers the open handle, or 0.
FileHandle CreateUniqueFile(const char* name, char* outName, size_t outSize,
                            const char* templatePath);

// Copies a file's bytes and last-write time to a new file; answers success.
bool CopyFileContents(const char* from, const char* to);

// Writes every modified document to a unique ".chk" file beside it ("unnamed.chk" in the
// current directory for a document without a name), or in the home folder when nothing can be
// created there (the folder was removed, say). Reports nothing.
void SalvageAll();

} // namespace varn
