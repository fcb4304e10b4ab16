/*
 * Turns a described call into a real one: a function is looked up by library and symbol name, its
 * arguments are marshalled to C types, and libffi makes the call. The program-wide library list
 * opens each library on first demand and keeps the handle for later lookups. During Invoke every
 * argument first fills its own buffer, then a cell holds either the plain value or the address of
 * that buffer. After the call the return value goes to the result parameter, and output buffers
 * are read back into their parameters. Buffers, cells and type arrays must therefore stay in place
 * until the call returns.
 */
#include "lumivane/foundation/lib_tools.h"

#include "platform/system/os_error.h"

#include <ffi.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

LV_DEFINE_ENUM(TLibArgType, argUnknown, argPChar, argBool, argBoolean, argInteger, argPInteger,
               argPIntArray);

// The defaults given here equal the member initialisers in the class, so a change to one needs the
// same change to the other.
LV_PUBLISHED(TLibParam, TCollectionItem)
{
    c.Prop("DataType", &Self::DataType, &Self::SetDataType).Default(ftUnknown);
    c.Prop("Precision", &Self::Precision, &Self::SetPrecision).Default(0);
    c.Prop("NumericScale", &Self::NumericScale, &Self::SetNumericScale).Default(0);
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("ParamType", &Self::ParamType, &Self::SetParamType).Default(ptUnknown);
    c.Prop("Size", &Self::Size, &Self::SetSize).Default(0);
    c.Prop("Value", &Self::Value, &Self::SetValue);
    c.Prop("ArgType", &Self::ArgType, &Self::SetArgType);
}

LV_PUBLISHED(TLibParams, TCollection) {}

LV_PUBLISHED(TLibMethod, TComponent)
{
    // Outcome has no setter because Invoke alone chooses it from Params.
    c.Prop("Outcome", &Self::Outcome, nullptr);
    c.Prop("LibName", &Self::LibName, &Self::SetLibName);
    c.Prop("ProcName", &Self::ProcName, &Self::SetProcName);
    c.Prop("Params", &Self::Params, &Self::SetParams);
}

namespace {

[[noreturn]] void raiseLoaderError(const QString &fallback)
{
    // dlerror hands out its message once and then forgets it, so the text is fetched a single time
    // and tested afterwards. The fallback covers a null symbol address for which the loader
    // recorded no error.
    const char *text = dlerror();
    throw EOSError(0, text ? QString::fromLocal8Bit(text) : fallback);
}

bool isFloatType(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD;
}

bool isTextType(TFieldType t)
{
    return t == ftString || t == ftMemo || t == ftFixedChar || t == ftWideString;
}

// Binary kinds (ordinals 15 to 31) come back as the whole buffer.
bool isBinaryType(TFieldType t)
{
    return int(t) >= 15 && int(t) <= 31;
}

// What an argUnknown parameter is passed as.
enum class TCKind { Int32, Int64, Double, Pointer, Void };

// Decides both the cell member and the libffi type, so the two cannot disagree. Kinds that are not
// float, large integer or text, ftBoolean included, end as 32-bit integers.
TCKind unknownKind(const TLibParam *p)
{
    if (isFloatType(p->DataType())) return TCKind::Double;
    if (p->DataType() == ftLargeint) return TCKind::Int64;
    if (isTextType(p->DataType())) return TCKind::Pointer;
    return TCKind::Int32;
}

} // namespace

// ---- TLibList -----------------------------------------------------------------------------

TLibList::~TLibList()
{
    // After this every address that GetProc returned is invalid.
    for (const auto &lib : m_libs) dlclose(lib.second);
}

void *TLibList::GetProc(const QString &libName, const QString &procName)
{
    void *handle = nullptr;
    for (const auto &lib : m_libs)
        if (lib.first.compare(libName, Qt::CaseInsensitive) == 0) handle = lib.second;
    if (!handle) {
        // Clears a message left by an earlier loader call, so that the text raised below belongs
        // to this dlopen.
        dlerror();
        // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency
        // shows up here and not in the middle of a call. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        handle = dlopen(libName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) raiseLoaderError(QStringLiteral("%1: cannot be loaded").arg(libName));
        // Only a successful load is recorded, so a library that failed is tried again on the next
        // request.
        m_libs.append({libName, handle});
    }
    dlerror();
    void *proc = dlsym(handle, procName.toLocal8Bit().constData());
    if (!proc) raiseLoaderError(QStringLiteral("%1: undefined symbol").arg(procName));
    return proc;
}

TLibList &GetLibList()
{
    static TLibList list;
    return list;
}

// ---- TLibParam ----------------------------------------------------------------------------

TLibParam::TLibParam(TCollection *collection) : TCollectionItem(collection) {}

// Copies the description and value but not the buffer, which PrepareBuffer rebuilds for each call.
// A source of another class is left to the base class.
void TLibParam::Assign(TPersistent *source)
{
    auto *p = dynamic_cast<TLibParam *>(source);
    if (!p) {
        TCollectionItem::Assign(source);
        return;
    }
    m_dataType = p->m_dataType;
    m_precision = p->m_precision;
    m_numericScale = p->m_numericScale;
    m_name = p->m_name;
    m_paramType = p->m_paramType;
    m_size = p->m_size;
    m_value = p->m_value;
    m_argType = p->m_argType;
}

// Invoke runs this on each argument before taking the buffer's address, because the buffer is
// replaced here. By-value kinds leave it empty.
void TLibParam::PrepareBuffer()
{
    const bool output = m_paramType == ptOutput;
    const int size = qMax(0, m_size);
    m_buffer.clear();
    switch (m_argType) {
        case argPChar: {
            if (output) {
                // Size counts bytes without the terminator: a Size of 10 gives 11 zero bytes for
                // the function to write into.
                m_buffer = QByteArray(size + 1, '\0');
            } else {
                const QByteArray text = m_value.IsEmpty() || m_value.IsNull()
                                            ? QByteArray()
                                            : m_value.AsString().toLocal8Bit();
                // An in-out text gets room for Size characters as well.
                const int room =
                    m_paramType == ptInputOutput ? qMax<int>(text.size(), size) : text.size();
                // With the text "abc", an input parameter gets 4 bytes. An in-out one with Size 10
                // gets 11, and with Size 2 still 4, as the text is never cut.
                m_buffer = QByteArray(room + 1, '\0');
                std::memcpy(m_buffer.data(), text.constData(), size_t(text.size()));
            }
            break;
        }
        case argPInteger: {
            // An output parameter sends its present value too; an empty or null one sends 0.
            const qint32 v = m_value.IsEmpty() || m_value.IsNull() ? 0 : m_value.AsInteger();
            m_buffer = QByteArray(sizeof v, '\0');
            std::memcpy(m_buffer.data(), &v, sizeof v);
            break;
        }
        case argPIntArray: {
            // Size alone fixes the length. With Size 4 and the items 7 and 8 the function sees 7,
            // 8, 0, 0; items beyond Size are dropped, and a value that is no array leaves all
            // cells zero.
            m_buffer = QByteArray(size * int(sizeof(qint32)), '\0');
            if (!output && m_value.IsArray()) {
                const auto &items = m_value.Items();
                auto *cells = reinterpret_cast<qint32 *>(m_buffer.data());
                for (int i = 0; i < size && i < int(items.size()); ++i)
                    cells[i] = items[size_t(i)].AsInteger();
            }
            break;
        }
        case argUnknown:
            if (isTextType(m_dataType)) {
                m_buffer = m_value.IsEmpty() || m_value.IsNull() ? QByteArray()
                                                                 : m_value.AsString().toLocal8Bit();
                // The terminator is added even to an empty text, so the function receives a
                // pointer to an empty string.
                m_buffer.append('\0');
            }
            break;
        default:
            break;
    }
}

// Kinds without a case here keep the value they had before the call, even when marked as output.
void TLibParam::TakeBuffer()
{
    if (m_paramType != ptOutput && m_paramType != ptInputOutput) return;
    switch (m_argType) {
        case argPChar:
            if (isBinaryType(m_dataType)) {
                std::vector<Variant> bytes;
                // The bound leaves out the terminator: Size 4 means a 5-byte buffer and 4 items.
                // Going through unsigned char makes a byte 0xFF come back as 255 and not as -1.
                for (int i = 0; i < qMin<int>(m_size, m_buffer.size()); ++i)
                    bytes.emplace_back(int(static_cast<unsigned char>(m_buffer[i])));
                m_value = Variant(bytes);
            } else {
                // Reading stops at the first zero byte, so the unused rest of the buffer does not
                // reach the value.
                m_value = Variant(QString::fromLocal8Bit(m_buffer.constData()));
            }
            break;
        case argPInteger: {
            qint32 v = 0;
            std::memcpy(&v, m_buffer.constData(), sizeof v);
            m_value = Variant(int(v));
            break;
        }
        case argPIntArray: {
            std::vector<Variant> items;
            const auto *cells = reinterpret_cast<const qint32 *>(m_buffer.constData());
            for (int i = 0; i < m_size; ++i) items.emplace_back(int(cells[i]));
            m_value = Variant(items);
            break;
        }
        default:
            break;
    }
}

// ---- TLibParams ---------------------------------------------------------------------------

TLibParams::TLibParams(TLibMethod *owner)
    : TCollection(TLibParam::StaticClassInfo()), m_owner(owner)
{}

// DataType and Size keep their defaults. For output texts and integer arrays the caller must set
// Size before Invoke, since the buffer is measured by it.
TLibParam *TLibParams::AddParam(const QString &name, TLibArgType argType, TParamType paramType,
                                const Variant &value)
{
    auto *p = static_cast<TLibParam *>(Add());
    p->SetName(name);
    p->SetArgType(argType);
    p->SetParamType(paramType);
    p->SetValue(value);
    return p;
}

// The first match wins when names repeat; null means that no parameter has the name.
TLibParam *TLibParams::FindParam(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Param(i)->Name().compare(name, Qt::CaseInsensitive) == 0) return Param(i);
    return nullptr;
}

TPersistent *TLibParams::GetOwner() const
{
    return m_owner;
}

// ---- TLibMethod ---------------------------------------------------------------------------

TLibMethod::TLibMethod(TComponent *owner)
    : TComponent(owner), m_params(std::make_unique<TLibParams>(this))
{}

TLibMethod::~TLibMethod() = default;

void TLibMethod::Invoke()
{
    // The lookup comes first, so a loader error leaves Outcome and all parameter values as they
    // were.
    void *proc = GetLibList().GetProc(m_libName, m_procName);

    m_outcome = nullptr;
    // The first parameter typed ptResult or named "result" in any case takes the return value,
    // wherever it stands. With A, Result, B the function is called with A and B.
    for (int i = 0; i < m_params->Count() && !m_outcome; ++i) {
        TLibParam *p = m_params->Param(i);
        if (p->ParamType() == ptResult ||
            p->Name().compare(QLatin1String("result"), Qt::CaseInsensitive) == 0)
            m_outcome = p;
    }

    // One cell per argument, each of the argument's own C type.
    union TCell {
        qint32 i32;
        qint64 i64;
        quint8 u8;
        double d;
        void *ptr;
    };
    const int count = m_params->Count();
    // Sized once and never grown, because values holds addresses of these cells.
    std::vector<TCell> cells(size_t(count) + 1);
    std::vector<ffi_type *> types;
    std::vector<void *> values;
    std::vector<TLibParam *> arguments;
    for (int i = 0; i < count; ++i) {
        TLibParam *p = m_params->Param(i);
        // A further ptResult parameter is neither passed nor given a value.
        if (p == m_outcome || p->ParamType() == ptResult) continue;
        p->PrepareBuffer();
        TCell &cell = cells[size_t(i)];
        // Stands for argBool, argInteger and the 32-bit case of argUnknown; the other cases
        // replace it.
        ffi_type *type = &ffi_type_sint32;
        const Variant v = p->Value();
        // Unassigned and null values are passed as zero or false, without asking the variant to
        // convert them.
        const bool none = v.IsEmpty() || v.IsNull();
        switch (p->ArgType()) {
            case argPChar:
            case argPInteger:
            case argPIntArray:
                cell.ptr = p->Buffer().data();
                type = &ffi_type_pointer;
                break;
            case argBool:
                cell.i32 = !none && v.AsBoolean() ? 1 : 0;
                break;
            case argBoolean:
                cell.u8 = !none && v.AsBoolean() ? 1 : 0;
                type = &ffi_type_uint8;
                break;
            case argInteger:
                cell.i32 = none ? 0 : v.AsInteger();
                break;
            case argUnknown:
                switch (unknownKind(p)) {
                    case TCKind::Double:
                        cell.d = none ? 0.0 : v.AsDouble();
                        type = &ffi_type_double;
                        break;
                    case TCKind::Int64:
                        cell.i64 = none ? 0 : v.AsInt64();
                        type = &ffi_type_sint64;
                        break;
                    case TCKind::Pointer:
                        cell.ptr = p->Buffer().data();
                        type = &ffi_type_pointer;
                        break;
                    default:
                        cell.i32 = none                         ? 0
                                   : p->DataType() == ftBoolean ? int(v.AsBoolean())
                                                                : v.AsInteger();
                        break;
                }
                break;
        }
        types.push_back(type);
        values.push_back(&cell);
        arguments.push_back(p);
    }

    // Without a result parameter, or with an argument type that has no return form here, the call
    // is prepared as void and whatever the function returns is ignored.
    ffi_type *returnType = &ffi_type_void;
    if (m_outcome) {
        switch (m_outcome->ArgType()) {
            case argPChar:
            case argPInteger:
                returnType = &ffi_type_pointer;
                break;
            case argBool:
            case argInteger:
                returnType = &ffi_type_sint32;
                break;
            case argBoolean:
                returnType = &ffi_type_uint8;
                break;
            case argUnknown:
                if (isFloatType(m_outcome->DataType())) returnType = &ffi_type_double;
                break;
            default:
                break;
        }
    }

    ffi_cif cif;
    // The prepared call keeps a pointer to the types array, which must outlive ffi_call.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(types.size()), returnType, types.data()) !=
        FFI_OK)
        throw EOSError(0, QStringLiteral("%1: the call cannot be prepared").arg(m_procName));
    // Large enough for any return value; integers smaller than a register widen to ffi_arg.
    union {
        ffi_arg integer;
        double d;
        void *ptr;
    } result{};
    ffi_call(&cif, FFI_FN(proc), &result, values.data());

    if (m_outcome) {
        switch (m_outcome->ArgType()) {
            case argPChar: {
                const auto *text = static_cast<const char *>(result.ptr);
                // The text is copied into the value; the returned memory is not freed here. A null
                // pointer becomes a null value.
                m_outcome->SetValue(text ? Variant(QString::fromLocal8Bit(text)) : Variant::Null());
                break;
            }
            case argPInteger: {
                const auto *cell = static_cast<const qint32 *>(result.ptr);
                m_outcome->SetValue(cell ? Variant(int(*cell)) : Variant::Null());
                break;
            }
            case argBool:
                // Only the low 32 bits belong to the function's type, so the widened value is
                // narrowed before the test.
                m_outcome->SetValue(Variant(qint32(result.integer) != 0));
                break;
            case argBoolean:
                // Looks at the low byte alone: 0x01 is true, while 0x100 would be false.
                m_outcome->SetValue(Variant((result.integer & 0xFF) != 0));
                break;
            case argInteger:
                // On a 64-bit system a returned -5 arrives sign-extended to the full register;
                // narrowing to 32 bits gives -5 again.
                m_outcome->SetValue(Variant(int(qint32(result.integer))));
                break;
            case argUnknown:
                m_outcome->SetValue(returnType == &ffi_type_double ? Variant(result.d)
                                                                   : Variant::Unassigned());
                break;
            default:
                m_outcome->SetValue(Variant::Unassigned());
                break;
        }
    }
    // The result parameter is not in this list, so its new value is not overwritten from a buffer.
    for (TLibParam *p : arguments) p->TakeBuffer();
}
