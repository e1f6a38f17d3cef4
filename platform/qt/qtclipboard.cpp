// The desktop clipboard as the editor's PLATFORMCLIPBOARD: Open takes a snapshot of the
// clipboard's data, Close hands what was set over to the desktop, both on the user-interface
// thread (a command thread gives the global lock up while it waits). The copied text is held
// once, shared by the blocks and the published data; other programs get UTF-8 made through
// the code page when they ask (under X a large text in pieces, converted as it goes), Varn the
// exact bytes and its private records.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#if VARN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/clipboard.h"
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// Bridges the editor's handle-based clipboard calls to Qt's clipboard. Data passes through a
// Snapshot in both directions: Open has TakeSnapshot fill one and turns it into numbered blocks,
// GetData and SetData work on those blocks, and Close copies them into a new Snapshot for Publish
// when something was changed. One mutex guards the tables, and it is released before the waits for
// the user-interface thread. Empty, GetData and SetData fail outside an Open and Close pair. The
// code page is atomic so that it can be set while another thread converts text.
std::atomic<CodePage> clipboardCodePage{CodePage::Oem437};

// The exact bytes of the plain text (of a code-page document, or of a UTF-8 one), and each
// private format by its name.
constexpr const char* kBytesType = "application/x-varn-oemtext";
constexpr const char* kUtf8BytesType = "application/x-varn-utf8text";
constexpr const char* kUtf8Type = "text/plain;charset=utf-8";

// How often the text for other programs has been made (the tests' view of the laziness).
std::atomic<uint64_t> textConversions{0};

// Letters and digits are kept and each other byte becomes a hyphen, so "my format" travels as
// application/x-varn-my-format. Publish and GetData both build the type here; the two sides must
// keep using one rule or private data is no longer found.
QString TypeForName(const std::string& name) {
    QString type = QStringLiteral("application/x-varn-");
    for (char c : name)
        type += (std::isalnum(static_cast<unsigned char>(c)) ? QChar(c) : QChar('-'));
    return type;
}

// A block's bytes live in a QByteArray so that the published clipboard data can share them
// instead of copying: the text is held once, however many formats and programs see it. A block
// of size bytes keeps size - 1 of them as the array's contents and the last in the array's
// terminator position, so the plain text (the block less its terminating zero) is the array
// itself. `at` is taken while the array is not yet shared; writing through data() later would
// copy it. Blocks read from the desktop share its arrays and are only read.
struct Block {
    QByteArray bytes;
    char* at = nullptr;
    uint64_t size = 0;
    int locks = 0;

    // The first count bytes (count <= size), shared when they are the whole array.
    QByteArray Leading(uint64_t count) const {
        if (count == uint64_t(bytes.size())) return bytes;
        return QByteArray(at, qsizetype(count));
    }
};

// How much of the plain text other programs see: up to its first zero byte.
size_t ShownLength(const QByteArray& text) {
    const void* zero = std::memchr(text.constData(), 0, size_t(text.size()));
    return zero ? size_t(static_cast<const char*>(zero) - text.constData()) : size_t(text.size());
}

// The text other programs get for count bytes of the plain text from offset (within its shown
// length): UTF-8 through the code page, or the bytes themselves when they are UTF-8 already
// (a UTF-8 document's). The one place the copied bytes turn into other
// programs' text, asked for the whole text or piece by piece, and only when a program asks;
// nothing is kept. Bytes that need no change (all below 128) come back as the held array
// itself when they are the whole of it. An empty array when the memory cannot be had.
QByteArray TextForOtherPrograms(CodePage codePage, bool utf8, const QByteArray& text, size_t offset,
                                size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.constData()) + offset;
    size_t i = utf8 ? count : 0;
    while (i < count && bytes[i] < 0x80)
        ++i;
    try {
        if (i == count)
            return offset == 0 && count == size_t(text.size())
                       ? text
                       : QByteArray(text.constData() + offset, qsizetype(count));
        size_t need = BytesToUtf8(codePage, bytes, count, nullptr, 0);
        QByteArray utf8(qsizetype(need), Qt::Uninitialized);
        // The array has room for its terminator: the conversion's own lands there.
        BytesToUtf8(codePage, bytes, count, utf8.data(), need + 1);
        return utf8;
    } catch (...) {
        return QByteArray();
    }
}

// What this process puts on the desktop's clipboard: the text's bytes once, the private
// formats, and the code page of the moment of the copy. The UTF-8 text is made per request in
// retrieveData (or piece by piece by the selection stream), so holding the clipboard costs
// the text and nothing more.
class VarnMimeData final : public QMimeData {
  public:
    VarnMimeData(bool hasText, bool utf8, QByteArray text, CodePage codePage,
                 std::vector<std::pair<QString, QByteArray>> others)
        : hasText_(hasText), utf8_(utf8), text_(std::move(text)), codePage_(codePage),
          others_(std::move(others)) {}

    QStringList formats() const override {
        QStringList list;
        if (hasText_)
            list << QString::fromLatin1(utf8_ ? kUtf8BytesType : kBytesType)
                 << QStringLiteral("text/plain") << QString::fromLatin1(kUtf8Type);
        for (auto& [type, bytes] : others_)
            list << type;
        return list;
    }

    bool hasFormat(const QString& type) const override { return formats().contains(type); }

    bool HasText() const { return hasText_; }
    const QByteArray& Text() const { return text_; }
    CodePage TextCodePage() const { return codePage_; }
    bool TextIsUtf8() const { return utf8_; }
    size_t Shown() const {
        if (shown_ == kUnknown) shown_ = ShownLength(text_);
        return shown_;
    }

  protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (hasText_) {
            if (type == QLatin1String(utf8_ ? kUtf8BytesType : kBytesType)) return text_;
            if (type == QLatin1String("text/plain") || type == QLatin1String(kUtf8Type)) {
                textConversions.fetch_add(1);
                return TextForOtherPrograms(codePage_, utf8_, text_, 0, Shown());
            }
        }
        for (auto& [t, bytes] : others_)
            if (t == type) return bytes;
        return QVariant();
    }

  private:
    static constexpr size_t kUnknown = ~size_t(0);
    bool hasText_;
    bool utf8_;
    QByteArray text_;
    CodePage codePage_;
    std::vector<std::pair<QString, QByteArray>> others_;
    mutable size_t shown_ = kUnknown;
};

#if VARN_HAVE_XCB
// Serves large UTF-8 requests for this process's clipboard text under X itself, as an
// incremental transfer converted piece by piece, so that a paste elsewhere never needs the
// whole converted text in memory: Qt answers a request with one array of all of it. It sees
// the X events before Qt does; everything else (the targets, small texts, Varn's own types)
// is left to Qt.
class SelectionStream final : public QAbstractNativeEventFilter {
  public:
    explicit SelectionStream(xcb_connection_t* connection) : connection_(connection) {
        const char* names[] = {"CLIPBOARD", "UTF8_STRING", "text/plain", kUtf8Type, "INCR"};
        xcb_intern_atom_cookie_t cookies[5];
        for (int i = 0; i < 5; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, uint16_t(std::strlen(names[i])), names[i]);
        for (int i = 0; i < 5; ++i) {
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(connection_, cookies[i], nullptr);
            atoms_[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        // A piece of input becomes at most 3 bytes of UTF-8 a byte, and its property change
        // must fit in one request of the server's (in 4-byte units, less the request's head).
        size_t request = size_t(xcb_get_maximum_request_length(connection_)) * 4;
        size_t out = std::min<size_t>(request > 4096 ? request - 1024 : 3072, 3u << 18);
        piece_ = out / 3;
        sweep_.setInterval(2000);
        QObject::connect(&sweep_, &QTimer::timeout, [this]() { DropStalled(); });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
            return Start(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        case XCB_PROPERTY_NOTIFY:
            Continue(*reinterpret_cast<xcb_property_notify_event_t*>(event));
            return false; // Qt may be serving the same window
        default:
            return false;
        }
    }

  private:
    // Texts up to this size go through Qt whole; larger ones go out in pieces of the input.
    static constexpr size_t kStreamAbove = 1 << 20;
    enum { kClipboard, kUtf8String, kTextPlain, kTextPlainUtf8, kIncr };

    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t target = 0;
        QByteArray text; // shares the held bytes
        CodePage codePage = CodePage::Oem437;
        bool utf8 = false;
        size_t shown = 0;
        size_t done = 0;
        QElapsedTimer idle;
    };

    bool Start(const xcb_selection_request_event_t& request) {
        if (atoms_[kClipboard] == XCB_ATOM_NONE || request.selection != atoms_[kClipboard])
            return false;
        if (request.target != atoms_[kUtf8String] && request.target != atoms_[kTextPlain] &&
            request.target != atoms_[kTextPlainUtf8])
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->ownsClipboard()) return false;
        auto* mime = dynamic_cast<const VarnMimeData*>(clipboard->mimeData(QClipboard::Clipboard));
        if (!mime || !mime->HasText() || mime->Shown() <= kStreamAbove) return false;
        // An obsolete client names no property: the target stands for it.
        xcb_atom_t property = request.property ? request.property : request.target;
        Drop(request.requestor, property);
        textConversions.fetch_add(1);
        Transfer transfer;
        transfer.requestor = request.requestor;
        transfer.property = property;
        transfer.target = request.target;
        transfer.text = mime->Text();
        transfer.codePage = mime->TextCodePage();
        transfer.utf8 = mime->TextIsUtf8();
        transfer.shown = mime->Shown();
        transfer.idle.start();
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
        // The size announced is a lower bound: the UTF-8 text is at least as long.
        uint32_t lowerBound = uint32_t(std::min<size_t>(transfer.shown, 0xFFFFFFFFu));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            atoms_[kIncr], 32, 1, &lowerBound);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
        transfers_.push_back(std::move(transfer));
        if (!sweep_.isActive()) sweep_.start();
        return true;
    }

    // The requestor took a piece (deleted the property): the next one, and after the last an
    // empty piece that ends the transfer.
    void Continue(const xcb_property_notify_event_t& event) {
        if (event.state != XCB_PROPERTY_DELETE) return;
        for (size_t i = 0; i < transfers_.size(); ++i) {
            Transfer& t = transfers_[i];
            if (t.requestor != event.window || t.property != event.atom) continue;
            t.idle.restart();
            if (t.done < t.shown) {
                size_t count = std::min(piece_, t.shown - t.done);
                QByteArray piece = TextForOtherPrograms(t.codePage, t.utf8, t.text, t.done, count);
                if (piece.isEmpty()) {
                    Finish(i); // out of memory: the requestor gets what came so far
                    return;
                }
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, t.requestor, t.property,
                                    t.target, 8, uint32_t(piece.size()), piece.constData());
                t.done += count;
                xcb_flush(connection_);
                return;
            }
            Finish(i);
            return;
        }
    }

    void Finish(size_t i) {
        Transfer& t = transfers_[i];
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.target,
                            8, 0, nullptr);
        Forget(i);
    }

    void Forget(size_t i) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, transfers_[i].requestor, XCB_CW_EVENT_MASK,
                                     &none);
        xcb_flush(connection_);
        transfers_.erase(transfers_.begin() + std::ptrdiff_t(i));
        if (transfers_.empty()) sweep_.stop();
    }

    void Drop(xcb_window_t requestor, xcb_atom_t property) {
        for (size_t i = transfers_.size(); i-- > 0;)
            if (transfers_[i].requestor == requestor && transfers_[i].property == property)
                Forget(i);
    }

    // A requestor that stopped taking pieces (or went away) lets go of the text after a while.
    void DropStalled() {
        for (size_t i = transfers_.size(); i-- > 0;)
            if (transfers_[i].idle.elapsed() > 10000) Forget(i);
    }

    xcb_connection_t* connection_;
    xcb_atom_t atoms_[5];
    size_t piece_ = 0;
    std::vector<Transfer> transfers_;
    QTimer sweep_;
};

SelectionStream* selectionStream = nullptr;

// Under X, the large UTF-8 requests are served in pieces.
void InstallSelectionStream() {
    if (selectionStream || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    selectionStream = new (std::nothrow) SelectionStream(x11->connection());
    if (selectionStream) qApp->installNativeEventFilter(selectionStream);
}
#else
void InstallSelectionStream() {}
#endif

class QtClipboard : public PLATFORMCLIPBOARD {
  public:
    bool Open() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (open_) return false;
        open_ = true;
        changed_ = false;
        lock.unlock();
        // The desktop's data, read where Qt allows it.
        auto snapshot = std::make_shared<Snapshot>();
        if (!OnUIThread([snapshot]() { TakeSnapshot(*snapshot); })) {
            std::lock_guard<std::mutex> again(mutex_);
            open_ = false;
            return false;
        }
        std::lock_guard<std::mutex> again(mutex_);
        DropFormats();
        taken_ = std::move(snapshot->typed);
        if (snapshot->hasText)
            formats_[snapshot->utf8 ? kClipFormatUtf8Text : kClipFormatOemText] =
                AdoptText(snapshot->text);
        return true;
    }

    void Close() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!open_) return;
        open_ = false;
        if (!changed_) return;
        changed_ = false;
        // The published data shares the blocks' arrays: nothing is copied here.
        auto data = std::make_shared<Snapshot>();
        for (auto& [format, handle] : formats_) {
            const Block& block = blocks_[handle];
            if (format == kClipFormatOemText || format == kClipFormatUtf8Text) {
                // The text ends at its terminator (the block is one byte longer than the text).
                data->hasText = true;
                data->utf8 = format == kClipFormatUtf8Text;
                data->text = block.Leading(block.size ? block.size - 1 : 0);
                continue;
            }
            auto name = names_.find(format);
            if (name == names_.end()) continue;
            data->typed[TypeForName(name->second).toStdString()] = block.Leading(block.size);
        }
        lock.unlock();
        OnUIThread([data]() { Publish(*data); });
    }

    bool Empty() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return false;
        DropFormats();
        changed_ = true;
        return true;
    }

    ClipMemory GetData(uint32_t format) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return 0;
        auto it = formats_.find(format);
        if (it != formats_.end()) return it->second;
        // A private format read from the desktop before this process registered its name.
        auto name = names_.find(format);
        if (name == names_.end()) return 0;
        auto typed = taken_.find(TypeForName(name->second).toStdString());
        if (typed == taken_.end()) return 0;
        Block block;
        block.bytes = typed->second;
        block.at = const_cast<char*>(block.bytes.constData());
        block.size = uint64_t(block.bytes.size());
        ClipMemory handle = ++nextBlock_;
        blocks_[handle] = std::move(block);
        formats_[format] = handle;
        return handle;
    }

    // The clipboard owns the block from here on. The block it replaces is erased, except when the
    // same handle is set again, since that would destroy the data just given.
    bool SetData(uint32_t format, ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_ || !blocks_.count(block)) return false;
        auto it = formats_.find(format);
        if (it != formats_.end() && it->second != block) blocks_.erase(it->second);
        formats_[format] = block;
        changed_ = true;
        return true;
    }

    // Names compare without regard to case, and a known name gives its old number. New numbers
    // count up from 0xC000: the first name gets 0xC000, the second 0xC001. Names are not removed,
    // so the map's size is a free number. Null or empty names give 0.
    uint32_t RegisterFormat(const char* name) override {
        if (!name || !*name) return 0;
        std::string lower;
        for (const char* c = name; *c; ++c)
            lower += char(std::tolower(static_cast<unsigned char>(*c)));
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [number, n] : names_)
            if (n == lower) return number;
        uint32_t number = 0xC000 + uint32_t(names_.size());
        names_[number] = lower;
        return number;
    }

    ClipMemory Allocate(uint64_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return AllocateLocked(size);
    }

    void* Lock(ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(block);
        if (it == blocks_.end()) return nullptr;
        ++it->second.locks;
        return it->second.size == 0 ? static_cast<void*>(&empty_) : it->second.at;
    }

    void Unlock(ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(block);
        if (it != blocks_.end() && it->second.locks > 0) --it->second.locks;
    }

    void Free(ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [format, b] : formats_)
            if (b == block) return; // the clipboard's: not the caller's to free
        blocks_.erase(block);
    }

    uint64_t Size(ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = blocks_.find(block);
        return it == blocks_.end() ? 0 : it->second.size;
    }

    uint64_t TextConversions() override { return textConversions.load(); }

  private:
    struct Snapshot {
        bool hasText = false;
        bool utf8 = false;                       // the text is UTF-8, not the code page's
        QByteArray text;                         // the plain text, without its terminator
        std::map<std::string, QByteArray> typed; // private types by MIME type
    };

    ClipMemory AllocateLocked(uint64_t size) {
        if (size > (uint64_t(1) << 40)) return 0;
        Block block;
        block.size = size;
        if (size > 0) {
            // Reserved whole, so the terminator position is the block's last byte; the
            // bytes are not cleared (the text objects write every one they use).
            try {
                block.bytes.reserve(qsizetype(size));
                block.bytes.resize(qsizetype(size - 1));
            } catch (...) {
                return 0;
            }
            if (block.bytes.capacity() < qsizetype(size)) return 0;
            block.at = block.bytes.data();
        }
        ClipMemory handle = ++nextBlock_;
        blocks_[handle] = std::move(block);
        return handle;
    }

    // A block over a plain text read from the desktop: its bytes and the array's terminator.
    ClipMemory AdoptText(const QByteArray& text) {
        Block block;
        block.bytes = text;
        block.at = const_cast<char*>(block.bytes.constData());
        block.size = uint64_t(block.bytes.size()) + 1;
        ClipMemory handle = ++nextBlock_;
        blocks_[handle] = std::move(block);
        return handle;
    }

    void DropFormats() {
        for (auto& [format, block] : formats_)
            blocks_.erase(block);
        formats_.clear();
        taken_.clear();
    }

    // Runs work on the user-interface thread and waits for it; a command thread gives the
    // global lock up meanwhile. Answers false when the user-interface thread did not get to it
    // within a few seconds (it may be waiting for this thread).
    static bool OnUIThread(std::function<void()> work) {
        if (!QApplication::instance()) return false;
        // On the user-interface thread the work runs directly; queueing it and waiting would block
        // the very thread that has to run it.
        if (QThread::currentThread() == QApplication::instance()->thread()) {
            work();
            return true;
        }
        struct Done {
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
        };
        // Shared with the queued lambda, which may finish after this function has timed out and
        // returned.
        auto done = std::make_shared<Done>();
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [work, done]() {
                work();
                std::lock_guard<std::mutex> lock(done->mutex);
                done->done = true;
                done->condition.notify_all();
            },
            Qt::QueuedConnection);
        // Declared before the lock so that it is destroyed after it: done->mutex is released
        // first, and only then is the global lock taken back.
        BlockingGuard unlocked;
        std::unique_lock<std::mutex> lock(done->mutex);
        return done->condition.wait_for(lock, std::chrono::seconds(5), [&] { return done->done; });
    }

    // On the user-interface thread: what the desktop's clipboard holds. While this process
    // owns the clipboard its own arrays come back, shared.
    static void TakeSnapshot(Snapshot& out) {
        const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data) return;
        const bool utf8 = data->hasFormat(kUtf8BytesType);
        if (utf8 || data->hasFormat(kBytesType)) {
            out.hasText = true;
            out.utf8 = utf8;
            out.text = data->data(utf8 ? kUtf8BytesType : kBytesType);
            for (const QString& type : data->formats()) {
                if (!type.startsWith(QStringLiteral("application/x-varn-")) || type == kBytesType ||
                    type == kUtf8BytesType)
                    continue;
                out.typed[type.toStdString()] = data->data(type);
            }
            return;
        }
        if (data->hasText()) {
            // As UTF-8: the editor converts it for the document it goes into, refusing what a
            // code page cannot hold.
            try {
                out.text = data->text().toUtf8();
            } catch (...) {
                return;
            }
            out.hasText = true;
            out.utf8 = true;
        }
    }

    // On the user-interface thread: hands the data over to the desktop.
    static void Publish(const Snapshot& data) {
        std::vector<std::pair<QString, QByteArray>> others;
        for (auto& [type, bytes] : data.typed)
            others.emplace_back(QString::fromStdString(type), bytes);
        auto* mime = new (std::nothrow) VarnMimeData(data.hasText, data.utf8, data.text,
                                                     clipboardCodePage.load(), std::move(others));
        if (mime) QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    std::mutex mutex_;
    bool open_ = false;
    bool changed_ = false;
    std::map<ClipMemory, Block> blocks_;
    std::map<uint32_t, ClipMemory> formats_;
    std::map<uint32_t, std::string> names_;
    std::map<std::string, QByteArray> taken_; // the snapshot's private types
    ClipMemory nextBlock_ = 0;
    uint64_t empty_ = 0;
};

QtClipboard* desktopClipboard = nullptr;

} // namespace

void InstallClipboard() {
    if (!desktopClipboard) desktopClipboard = new (std::nothrow) QtClipboard;
    if (desktopClipboard) SetPlatformClipboard(desktopClipboard);
    InstallSelectionStream();
}

} // namespace varn::ui::qt

namespace varn::ui {

void SetClipboardCodePage(CodePage codePage) {
    qt::clipboardCodePage.store(codePage);
}

} // namespace varn::ui
