// A scanner driver with one device whose every read fails with the status named by its
// "read-return-value" option. SANE's own test backend offers the same option, but its reader
// thread is cancelled asynchronously when a transfer ends early, which now and then leaves
// that thread holding the allocator's lock; a read failure there can hang the whole process.
#include <sane/sane.h>

#include <cstring>
#include <string>

namespace {

struct Status {
    const char *name;
    SANE_Status status;
};

constexpr Status kStatuses[] = {
    {"SANE_STATUS_JAMMED", SANE_STATUS_JAMMED},
    {"SANE_STATUS_NO_MEM", SANE_STATUS_NO_MEM},
    {"SANE_STATUS_ACCESS_DENIED", SANE_STATUS_ACCESS_DENIED},
    {"SANE_STATUS_IO_ERROR", SANE_STATUS_IO_ERROR},
    {"SANE_STATUS_NO_DOCS", SANE_STATUS_NO_DOCS},
};

SANE_Device g_device{"jam:0", "Jam", "Paper mill", "flatbed scanner"};
const SANE_Device *g_devices[] = {&g_device, nullptr};

SANE_Option_Descriptor g_options[2];
SANE_Int g_optionCount = 2;
std::string g_readReturn = "SANE_STATUS_JAMMED";
bool g_scanning = false;
int g_handle = 1;

void DescribeOptions()
{
    g_options[0] = SANE_Option_Descriptor{};
    g_options[0].name = "";
    g_options[0].type = SANE_TYPE_INT;
    g_options[0].size = sizeof(SANE_Word);
    g_options[0].cap = SANE_CAP_SOFT_DETECT;
    g_options[1] = SANE_Option_Descriptor{};
    g_options[1].name = "read-return-value";
    g_options[1].type = SANE_TYPE_STRING;
    g_options[1].size = 32;
    g_options[1].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
}

} // namespace

extern "C" {

SANE_Status sane_init(SANE_Int *version, SANE_Auth_Callback)
{
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    DescribeOptions();
    return SANE_STATUS_GOOD;
}

void sane_exit() {}

SANE_Status sane_get_devices(const SANE_Device ***list, SANE_Bool)
{
    *list = g_devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_open(SANE_String_Const name, SANE_Handle *handle)
{
    if (name && *name && std::strcmp(name, g_device.name) != 0) return SANE_STATUS_INVAL;
    *handle = &g_handle;
    return SANE_STATUS_GOOD;
}

void sane_close(SANE_Handle)
{
    g_scanning = false;
}

const SANE_Option_Descriptor *sane_get_option_descriptor(SANE_Handle, SANE_Int option)
{
    if (option < 0 || option >= g_optionCount) return nullptr;
    return &g_options[option];
}

SANE_Status sane_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void *value,
                                SANE_Int *info)
{
    if (info) *info = 0;
    if (option == 0 && action == SANE_ACTION_GET_VALUE) {
        *static_cast<SANE_Word *>(value) = g_optionCount;
        return SANE_STATUS_GOOD;
    }
    if (option != 1) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        std::strncpy(static_cast<char *>(value), g_readReturn.c_str(), 32);
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE) return SANE_STATUS_INVAL;
    const char *text = static_cast<const char *>(value);
    for (const Status &s : kStatuses) {
        if (std::strcmp(text, s.name) == 0) {
            g_readReturn = text;
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_INVAL;
}

SANE_Status sane_start(SANE_Handle)
{
    g_scanning = true;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_get_parameters(SANE_Handle, SANE_Parameters *p)
{
    *p = {SANE_FRAME_GRAY, SANE_TRUE, 16, 16, 16, 8};
    return SANE_STATUS_GOOD;
}

SANE_Status sane_read(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *length)
{
    *length = 0;
    if (!g_scanning) return SANE_STATUS_CANCELLED;
    for (const Status &s : kStatuses)
        if (g_readReturn == s.name) return s.status;
    return SANE_STATUS_IO_ERROR;
}

void sane_cancel(SANE_Handle)
{
    g_scanning = false;
}

} // extern "C"
