/*
 * Scans an image through the SANE library, which is loaded at run time, so the program starts
 * without it. Acquire opens the library and the device, sends the options and starts a worker
 * thread that reads the raw data; the thread posts its result to the GUI thread, where Finish
 * fills the target bitmap, closes the device and calls OnDone. m_busy is set from the start of the
 * thread until Finish, while the library stays open for later scans until CloseManager. A failed
 * step ends in Fail or FailText, which throw EAbort.
 */
#include "lumivane/forms/sane_scanner.h"

#include "lumivane/foundation/prompter.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QPointer>
#include <QSpinBox>
#include <QThread>

#include <dlfcn.h>
#include <sane/sane.h>

// When set, replaces ChooseSource's input dialog: it gets the names and the current index and
// returns the chosen index, or a negative one to cancel.
std::function<int(const QStringList &, int)> TWScanner::SourceChooser;
QString TWScanner::LibraryName = QStringLiteral("libsane.so.1");

namespace {

inline constexpr int kMsgScanner = 50001;
// The source chosen last, the default of every new scanner.
QString s_lastSource;

// Text codes of the steps.
enum : int {
    tcOpenManager = 30,
    tcCloseManager = 31,
    tcOpenSource = 32,
    tcCloseSource = 33,
    tcEnableSource = 34,
    tcDefaultSource = 37,
    tcUserSelect = 38,
    tcTransferMode = 39,
    tcEndTransfer = 40,
};

// SANE status → the condition code of the scanner's texts.
struct TStatusRow {
    SANE_Status status;
    int condition;
};
// A cancel maps to -1, which Fail takes as a silent abort; end of file counts as success, being
// how SANE ends a complete read.
constexpr TStatusRow kStatusTable[] = {
    {SANE_STATUS_GOOD, 0},        {SANE_STATUS_UNSUPPORTED, 13}, {SANE_STATUS_CANCELLED, -1},
    {SANE_STATUS_DEVICE_BUSY, 4}, {SANE_STATUS_INVAL, 10},       {SANE_STATUS_EOF, 0},
    {SANE_STATUS_JAMMED, 20},     {SANE_STATUS_NO_DOCS, 3},      {SANE_STATUS_COVER_OPEN, 5},
    {SANE_STATUS_IO_ERROR, 1},    {SANE_STATUS_NO_MEM, 2},       {SANE_STATUS_ACCESS_DENIED, 16},
};

// Condition code → text code.
constexpr std::pair<int, int> kConditionTexts[] = {
    {0, 28},  {1, 13},  {2, 21},  {3, 23},  {4, 22},  {5, 25},  {6, 9},
    {9, 11},  {10, 12}, {11, 27}, {12, 10}, {13, 14}, {14, 15}, {15, 16},
    {16, 17}, {17, 19}, {18, 20}, {19, 24}, {20, 26}, {21, 18},
};

} // namespace

QString ScannerText(int code)
{
    const QString text = GetPrompter()->CatalogueText(QString::number(1000 + code));
    return text.isEmpty() ? QStringLiteral("???") : text;
}

// A status without a row becomes 100 plus its number, clear of the table's conditions: 12 gives
// 112, and Fail then reports the raw number.
int TWScanner::ConditionOf(int saneStatus)
{
    for (const TStatusRow &row : kStatusTable)
        if (row.status == saneStatus) return row.condition;
    return 100 + saneStatus;
}

int TWScanner::ConditionTextOf(int condition)
{
    for (const auto &[code, text] : kConditionTexts)
        if (code == condition) return text;
    return 29;
}

// The entry points of the SANE library.
struct TWScanner::TLibrary {
    void *module = nullptr;
    decltype(&sane_init) init = nullptr;
    decltype(&sane_exit) exit = nullptr;
    decltype(&sane_get_devices) getDevices = nullptr;
    decltype(&sane_open) open = nullptr;
    decltype(&sane_close) close = nullptr;
    decltype(&sane_get_option_descriptor) optionDescriptor = nullptr;
    decltype(&sane_control_option) controlOption = nullptr;
    decltype(&sane_start) start = nullptr;
    decltype(&sane_get_parameters) parameters = nullptr;
    decltype(&sane_read) read = nullptr;
    decltype(&sane_cancel) cancel = nullptr;

    ~TLibrary()
    {
        if (module) dlclose(module);
    }
    template <class F>
    void Bind(F &slot, const char *name)
    {
        slot = reinterpret_cast<F>(dlsym(module, name));
    }
};

TWScanner::TWScanner() : m_source(s_lastSource) {}

TWScanner::~TWScanner()
{
    // The worker calls into the library with the open handle, so it has to end before CloseManager
    // closes both.
    if (m_worker.joinable()) m_worker.join();
    m_target = nullptr;
    try {
        CloseManager();
    } catch (...) {
        // Closing reports its own failures; nothing is left to end here.
    }
}

void TWScanner::FailText(int textCode)
{
    GetPrompter()->Inform({kMsgScanner, ScannerText(0)}, ScannerText(textCode));
    throw EAbort(QStringLiteral("Operation aborted"));
}

// Throws on every path, so callers need no return after it. A cancel aborts silently, a condition
// of 100 or more puts the raw status into text 4, and the others join the step's text with the
// condition's. A paper jam during the transfer gives condition 20 and so text 26, which goes with
// step text 40 into text 8.
void TWScanner::Fail(int status, int textCode, bool sourceVariant)
{
    const int condition = ConditionOf(status);
    if (condition < 0) throw EAbort(QStringLiteral("Operation aborted"));
    QString error;
    if (condition >= 100) {
        error = Format(ScannerText(4), {ScannerText(textCode), status});
    } else {
        QString conditionText = ScannerText(ConditionTextOf(condition));
        if (ConditionTextOf(condition) == 29) conditionText = Format(conditionText, {condition});
        error = Format(ScannerText(sourceVariant ? 8 : 7), {ScannerText(textCode), conditionText});
    }
    GetPrompter()->Inform({kMsgScanner, ScannerText(0)}, error);
    // Whatever step failed, the running operation ends after its message.
    throw EAbort(QStringLiteral("Operation aborted"));
}

void TWScanner::OpenManager()
{
    if (m_managerOpen) return;
    if (!m_lib) {
        auto lib = std::make_unique<TLibrary>();
        lib->module = dlopen(LibraryName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib->module) FailText(2);
        lib->Bind(lib->init, "sane_init");
        if (!lib->init) FailText(1);
        lib->Bind(lib->exit, "sane_exit");
        lib->Bind(lib->getDevices, "sane_get_devices");
        lib->Bind(lib->open, "sane_open");
        lib->Bind(lib->close, "sane_close");
        lib->Bind(lib->optionDescriptor, "sane_get_option_descriptor");
        lib->Bind(lib->controlOption, "sane_control_option");
        lib->Bind(lib->start, "sane_start");
        lib->Bind(lib->parameters, "sane_get_parameters");
        lib->Bind(lib->read, "sane_read");
        lib->Bind(lib->cancel, "sane_cancel");
        if (!lib->exit || !lib->getDevices || !lib->open || !lib->close || !lib->start ||
            !lib->parameters || !lib->read || !lib->cancel || !lib->controlOption ||
            !lib->optionDescriptor)
            FailText(2);
        // m_lib is set once every entry point is bound, so the other methods call them without
        // null checks; after a failure above, the local pointer unloads the library again.
        m_lib = std::move(lib);
    }
    // If sane_init fails, m_lib stays loaded and the next call goes straight to sane_init again.
    SANE_Int version = 0;
    const SANE_Status status = m_lib->init(&version, nullptr);
    if (status != SANE_STATUS_GOOD) Fail(status, tcOpenManager, false);
    m_managerOpen = true;
}

void TWScanner::CloseManager()
{
    if (!m_managerOpen) return;
    // The order matters: the device closes before sane_exit, and the library is unloaded after the
    // last call into it.
    CloseSource();
    m_lib->exit();
    m_managerOpen = false;
    m_lib.reset();
}

void TWScanner::OpenSource()
{
    if (!m_managerOpen || m_handle) return;
    // With no source chosen, the first local device is taken (SANE_TRUE leaves out network
    // devices). It is kept in m_source for later scans but not in s_lastSource, so a new scanner
    // doesn't inherit it.
    if (m_source.isEmpty()) {
        const SANE_Device **devices = nullptr;
        const SANE_Status status = m_lib->getDevices(&devices, SANE_TRUE);
        if (status != SANE_STATUS_GOOD) Fail(status, tcDefaultSource, false);
        if (!devices || !devices[0]) Fail(SANE_STATUS_INVAL, tcDefaultSource, false);
        m_source = QString::fromLocal8Bit(devices[0]->name);
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = m_lib->open(m_source.toLocal8Bit().constData(), &handle);
    if (status != SANE_STATUS_GOOD) Fail(status, tcOpenSource, false);
    m_handle = handle;
}

void TWScanner::CloseSource()
{
    if (!m_handle) return;
    // The worker still reads through this handle, so the caller is blocked here until the transfer
    // is over.
    if (m_worker.joinable()) m_worker.join();
    m_lib->cancel(m_handle);
    m_lib->close(m_handle);
    m_handle = nullptr;
}

void TWScanner::ApplyOptions()
{
    for (const auto &[name, value] : m_options) {
        const QByteArray wanted = name.toLatin1();
        // Option 0 holds the number of options, so the search starts at 1 and stops at the first
        // missing descriptor. An option the device doesn't offer is skipped without an error.
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *option = m_lib->optionDescriptor(m_handle, i);
            if (!option) break;
            if (!option->name || wanted != option->name) continue;
            SANE_Status status = SANE_STATUS_GOOD;
            if (option->type == SANE_TYPE_STRING) {
                QByteArray text = value.toString().toLatin1();
                // SANE takes a buffer of option->size bytes with a closing zero and may write back
                // the value it really used, hence the padded copy: "Gray" with a size of 10
                // becomes 10 bytes, the last six zero.
                text.resize(qMax<qsizetype>(option->size, text.size() + 1), '\0');
                status =
                    m_lib->controlOption(m_handle, i, SANE_ACTION_SET_VALUE, text.data(), nullptr);
            } else if (option->type == SANE_TYPE_FIXED) {
                // Fixed values carry 16 fraction bits: 150 is sent as 150 * 65536 = 9830400.
                SANE_Word word = SANE_FIX(value.toDouble());
                status = m_lib->controlOption(m_handle, i, SANE_ACTION_SET_VALUE, &word, nullptr);
            } else if (option->type == SANE_TYPE_INT || option->type == SANE_TYPE_BOOL) {
                SANE_Word word = value.toInt();
                status = m_lib->controlOption(m_handle, i, SANE_ACTION_SET_VALUE, &word, nullptr);
            }
            if (status != SANE_STATUS_GOOD) Fail(status, tcTransferMode, true);
            break;
        }
    }
}

// Starts from the stored options, or 150 dpi when none is stored, and writes to m_options on OK
// alone; ApplyOptions sends them afterwards. The modes are fixed names, not read from the device,
// so one it doesn't know can fail there.
bool TWScanner::AskSettings()
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("ScanSettings"));
    dialog.setWindowTitle(ScannerText(0));
    auto *mode = new QComboBox(&dialog);
    mode->setObjectName(QStringLiteral("Mode"));
    mode->addItems({QStringLiteral("Color"), QStringLiteral("Gray"), QStringLiteral("Lineart")});
    auto *resolution = new QSpinBox(&dialog);
    resolution->setObjectName(QStringLiteral("Resolution"));
    resolution->setRange(25, 2400);
    resolution->setSuffix(QStringLiteral(" dpi"));
    const auto m = m_options.find(QStringLiteral("mode"));
    if (m != m_options.end()) mode->setCurrentText(m->second.toString());
    const auto r = m_options.find(QStringLiteral("resolution"));
    resolution->setValue(r != m_options.end() ? r->second.toInt() : 150);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QFormLayout(&dialog);
    layout->addRow(QStringLiteral("Mode"), mode);
    layout->addRow(QStringLiteral("Resolution"), resolution);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    m_options[QStringLiteral("mode")] = mode->currentText();
    m_options[QStringLiteral("resolution")] = resolution->value();
    return true;
}

// Returns once the thread is started; the image comes later through Finish. The target isn't owned
// and has to live until then. A call during a running scan is ignored, and a cancelled settings
// dialog or a refused option closes the device before the exception goes on.
void TWScanner::Acquire(TBitmap *target, bool showUI)
{
    if (m_busy) return;
    m_target = target;
    OpenManager();
    OpenSource();
    if (showUI && !AskSettings()) {
        CloseSource();
        throw EAbort(QStringLiteral("Operation aborted"));
    }
    try {
        ApplyOptions();
    } catch (...) {
        CloseSource();
        throw;
    }
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_worker.joinable()) m_worker.join();
    m_busy = true;
    QPointer<TWScanner> self(this);
    // The thread works on its own copies of these pointers, not on the scanner's fields;
    // CloseSource joins it before either goes away.
    TLibrary *lib = m_lib.get();
    SANE_Handle handle = m_handle;
    m_worker = std::thread([self, lib, handle] {
        QImage image;
        SANE_Status status = lib->start(handle);
        SANE_Parameters p{};
        if (status == SANE_STATUS_GOOD) status = lib->parameters(handle, &p);
        // SANE gives -1 lines when the height is unknown; that, empty sizes and sizes over 100000
        // are refused before memory is reserved from them.
        if (status == SANE_STATUS_GOOD &&
            (p.lines <= 0 || p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.lines > 100000 ||
             p.pixels_per_line > 100000))
            status = SANE_STATUS_INVAL;
        QByteArray raw;
        if (status == SANE_STATUS_GOOD) {
            raw.reserve(qsizetype(p.bytes_per_line) * p.lines);
            QByteArray chunk(64 * 1024, Qt::Uninitialized);
            // Normally ends with SANE_STATUS_EOF, turned into success below; a device that sends
            // more than it announced is cut off by the size check.
            for (;;) {
                SANE_Int got = 0;
                status = lib->read(handle, reinterpret_cast<SANE_Byte *>(chunk.data()),
                                   SANE_Int(chunk.size()), &got);
                if (status != SANE_STATUS_GOOD) break;
                raw.append(chunk.constData(), got);
                if (raw.size() > qsizetype(p.bytes_per_line) * p.lines) break;
            }
            if (status == SANE_STATUS_EOF) status = SANE_STATUS_GOOD;
        }
        if (status == SANE_STATUS_GOOD) {
            const bool color = p.format == SANE_FRAME_RGB;
            image = QImage(p.pixels_per_line, p.lines,
                           color ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
            for (int y = 0; y < p.lines; ++y) {
                // Rows are stepped by bytes_per_line, which may include padding, and written
                // through scanLine because QImage aligns its rows to 4 bytes: three RGB pixels
                // fill 9 bytes of a 12-byte row.
                const qsizetype at = qsizetype(y) * p.bytes_per_line;
                if (at + p.bytes_per_line > raw.size()) break;
                const auto *row = reinterpret_cast<const uchar *>(raw.constData() + at);
                uchar *out = image.scanLine(y);
                if (p.depth == 8) {
                    memcpy(out, row, size_t(p.pixels_per_line) * (color ? 3 : 1));
                } else if (p.depth == 1 && !color) {
                    // The highest bit is the leftmost pixel and a set bit is black: pixel 10 is
                    // mask 0x20 of byte 1.
                    for (int x = 0; x < p.pixels_per_line; ++x)
                        out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
                } else if (p.depth == 16) {
                    const int n = p.pixels_per_line * (color ? 3 : 1);
                    // Keeps the second byte of each 16-bit sample, the high one on a little-endian
                    // machine, where 0x12FF becomes 0x12.
                    for (int i = 0; i < n; ++i) out[i] = row[2 * i + 1];
                }
            }
        }
        lib->cancel(handle);
        // Finish shows messages and fills the bitmap, so it is queued to the application's thread;
        // self is checked there because the scanner may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [self, image, status] {
                if (self) self->Finish(image, status);
            },
            Qt::QueuedConnection);
    });
}

void TWScanner::Finish(const QImage &image, int status)
{
    if (m_worker.joinable()) m_worker.join();
    m_busy = false;
    RunGuarded([&] {
        // Runs on success, failure and cancel alike, so the device is closed and OnDone called
        // after the bitmap is filled or the error shown.
        struct Done {
            TWScanner *scanner;
            ~Done()
            {
                try {
                    scanner->CloseSource();
                } catch (...) {
                    // The source is gone either way.
                }
                if (scanner->OnDone) scanner->OnDone();
            }
        } done{this};
        // A read that failed is reported as the end of the transfer.
        if (status != SANE_STATUS_GOOD) Fail(status, tcEndTransfer, true);
        if (m_target) m_target->SetImage(image.convertToFormat(QImage::Format_RGB32));
    });
}

// Finish arrives as a queued event, so waiting has to process events; sleeping alone would never
// end. Meant for the application's thread.
void TWScanner::WaitForTransfer()
{
    while (m_busy) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void TWScanner::ChooseSource()
{
    // OpenSource returns early while a device is open, so the old one is closed first for the new
    // choice to take effect.
    CloseSource();
    OpenManager();
    const SANE_Device **devices = nullptr;
    // SANE_FALSE lists network devices too, unlike the default choice in OpenSource.
    const SANE_Status status = m_lib->getDevices(&devices, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) Fail(status, tcUserSelect, false);
    QStringList names;
    int current = 0;
    for (int i = 0; devices && devices[i]; ++i) {
        const QString name = QString::fromLocal8Bit(devices[i]->name);
        if (name == m_source) current = i;
        names << name;
    }
    if (names.isEmpty()) Fail(SANE_STATUS_INVAL, tcUserSelect, false);
    int chosen = -1;
    if (SourceChooser) {
        chosen = SourceChooser(names, current);
    } else {
        bool ok = false;
        const QString item = QInputDialog::getItem(QApplication::activeWindow(), ScannerText(0),
                                                   ScannerText(0), names, current, false, &ok);
        if (ok) chosen = int(names.indexOf(item));
    }
    // A cancelled choice is silent and keeps the source.
    if (chosen < 0 || chosen >= names.size()) return;
    m_source = names.at(chosen);
    s_lastSource = m_source;
}
