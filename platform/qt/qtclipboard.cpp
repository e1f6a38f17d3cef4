// The desktop clipboard as the editor's PLATFORMCLIPBOARD: Open takes a snapshot of the
// clipboard's data, Close hands what was set over to the desktop, both on the user-interface
// thread (a command thread gives the global lock up while it waits). Other programs see UTF-8
// text made through the code page; Varn sees the exact bytes and its private records.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>

#include "platform/clipboard.h"
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

std::atomic<CodePage> clipboardCodePage{CodePage::Oem437};

// The exact bytes of the plain text (of a code-page document, or of a UTF-8 one), and each
// private format by its name.
constexpr const char* kBytesType = "application/x-varn-oemtext";
constexpr const char* kUtf8BytesType = "application/x-varn-utf8text";

QString TypeForName(const std::string& name) {
    QString type = QStringLiteral("application/x-varn-");
    for (char c : name)
        type += (std::isalnum(static_cast<unsigned char>(c)) ? QChar(c) : QChar('-'));
    return type;
}

struct Block {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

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
        for (auto& [format, bytes] : snapshot->formats) {
            ClipMemory block = AllocateLocked(bytes.size());
            if (!block) continue;
            std::memcpy(blocks_[block].bytes.data(), bytes.data(), bytes.size());
            formats_[format] = block;
        }
        return true;
    }

    void Close() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!open_) return;
        open_ = false;
        if (!changed_) return;
        changed_ = false;
        auto data = std::make_shared<Snapshot>();
        for (auto& [format, block] : formats_)
            data->formats[format] = blocks_[block].bytes;
        data->names = names_;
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
        ClipMemory block = AllocateLocked(typed->second.size());
        if (!block) return 0;
        std::memcpy(blocks_[block].bytes.data(), typed->second.data(), typed->second.size());
        formats_[format] = block;
        return block;
    }

    bool SetData(uint32_t format, ClipMemory block) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_ || !blocks_.count(block)) return false;
        auto it = formats_.find(format);
        if (it != formats_.end() && it->second != block) blocks_.erase(it->second);
        formats_[format] = block;
        changed_ = true;
        return true;
    }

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
        return it->second.bytes.empty() ? static_cast<void*>(&empty_) : it->second.bytes.data();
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
        return it == blocks_.end() ? 0 : it->second.bytes.size();
    }

  private:
    struct Snapshot {
        std::map<uint32_t, std::vector<uint8_t>> formats;
        std::map<uint32_t, std::string> names;
        std::map<std::string, std::vector<uint8_t>> typed; // private types by MIME type
    };

    ClipMemory AllocateLocked(uint64_t size) {
        if (size > (uint64_t(1) << 40)) return 0;
        Block block;
        try {
            block.bytes.resize(size_t(size));
        } catch (...) {
            return 0;
        }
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
        if (QThread::currentThread() == QApplication::instance()->thread()) {
            work();
            return true;
        }
        struct Done {
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
        };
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
        BlockingGuard unlocked;
        std::unique_lock<std::mutex> lock(done->mutex);
        return done->condition.wait_for(lock, std::chrono::seconds(5), [&] { return done->done; });
    }

    // On the user-interface thread: what the desktop's clipboard holds, as formats.
    static void TakeSnapshot(Snapshot& out) {
        const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data) return;
        const bool utf8 = data->hasFormat(kUtf8BytesType);
        if (utf8 || data->hasFormat(kBytesType)) {
            QByteArray bytes = data->data(utf8 ? kUtf8BytesType : kBytesType);
            std::vector<uint8_t> text(bytes.begin(), bytes.end());
            text.push_back(0);
            out.formats[utf8 ? kClipFormatUtf8Text : kClipFormatOemText] = std::move(text);
            for (const QString& type : data->formats()) {
                if (!type.startsWith(QStringLiteral("application/x-varn-")) || type == kBytesType ||
                    type == kUtf8BytesType)
                    continue;
                QByteArray b = data->data(type);
                out.typed[type.toStdString()] = std::vector<uint8_t>(b.begin(), b.end());
            }
            return;
        }
        if (data->hasText()) {
            // As UTF-8: the editor converts it for the document it goes into, refusing what a
            // code page cannot hold.
            QByteArray utf8 = data->text().toUtf8();
            std::vector<uint8_t> text(utf8.begin(), utf8.end());
            text.push_back(0);
            out.formats[kClipFormatUtf8Text] = std::move(text);
        }
    }

    // On the user-interface thread: hands the formats over to the desktop.
    static void Publish(const Snapshot& data) {
        auto* mime = new QMimeData();
        auto utf8Text = data.formats.find(kClipFormatUtf8Text);
        if (utf8Text != data.formats.end()) {
            const std::vector<uint8_t>& bytes = utf8Text->second;
            size_t length = bytes.empty() ? 0 : bytes.size() - 1;
            mime->setData(kUtf8BytesType, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                     qsizetype(length)));
            size_t shown = 0;
            while (shown < length && bytes[shown])
                ++shown;
            QByteArray utf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(shown));
            mime->setText(QString::fromUtf8(utf8));
            mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
        }
        auto text = data.formats.find(kClipFormatOemText);
        if (text != data.formats.end()) {
            const std::vector<uint8_t>& bytes = text->second;
            // The text ends at its terminator (the block is one byte longer than the text).
            size_t length = bytes.empty() ? 0 : bytes.size() - 1;
            mime->setData(kBytesType, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                 qsizetype(length)));
            size_t shown = 0;
            while (shown < length && bytes[shown])
                ++shown;
            CodePage cp = clipboardCodePage.load();
            size_t need = BytesToUtf8(cp, bytes.data(), shown, nullptr, 0);
            std::string utf8(need + 1, '\0');
            BytesToUtf8(cp, bytes.data(), shown, utf8.data(), utf8.size());
            utf8.resize(need);
            mime->setText(QString::fromStdString(utf8));
            mime->setData(QStringLiteral("text/plain;charset=utf-8"),
                          QByteArray(utf8.data(), qsizetype(utf8.size())));
        }
        for (auto& [format, bytes] : data.formats) {
            auto name = data.names.find(format);
            if (format == kClipFormatOemText || format == kClipFormatUtf8Text ||
                name == data.names.end())
                continue;
            mime->setData(
                TypeForName(name->second),
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        }
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    std::mutex mutex_;
    bool open_ = false;
    bool changed_ = false;
    std::map<ClipMemory, Block> blocks_;
    std::map<uint32_t, ClipMemory> formats_;
    std::map<uint32_t, std::string> names_;
    std::map<std::string, std::vector<uint8_t>> taken_; // the snapshot's private types
    ClipMemory nextBlock_ = 0;
    uint64_t empty_ = 0;
};

QtClipboard* desktopClipboard = nullptr;

} // namespace

void InstallClipboard() {
    if (!desktopClipboard) desktopClipboard = new (std::nothrow) QtClipboard;
    if (desktopClipboard) SetPlatformClipboard(desktopClipboard);
}

} // namespace varn::ui::qt

namespace varn::ui {

void SetClipboardCodePage(CodePage codePage) {
    qt::clipboardCodePage.store(codePage);
}

} // namespace varn::ui
