// The context and the static table of supported computers.
#include <iterator>
#include <new>

#include "divecomputer.h"

// The context carries nothing: there is no logging and no transport enumeration.
struct dc_context_t {};

struct dc_descriptor_t {
    const char* vendor;
    const char* product;
    dc_family_t family;
    unsigned int model;  // the number the computer itself reports at identifier 0x8060
    unsigned int transports;
};

struct dc_iterator_t {
    std::size_t next;
};

namespace {

constexpr unsigned int serial = DC_TRANSPORT_SERIAL, classic = DC_TRANSPORT_BLUETOOTH, ble = DC_TRANSPORT_BLE;

// Rows sharing a model number cannot be told apart on the wire; a look-up by number takes
// the first. The Perdix 3 (14) has no confirmed protocol of its own and is served with its
// family's framing.
const dc_descriptor_t rows[] = {
    {"Shearwater", "Petrel", DC_FAMILY_SHEARWATER_PETREL, 3, serial | classic},
    {"Shearwater", "Petrel 2", DC_FAMILY_SHEARWATER_PETREL, 3, serial | classic | ble},
    {"Shearwater", "Nerd", DC_FAMILY_SHEARWATER_PETREL, 4, serial | classic},
    {"Shearwater", "Perdix", DC_FAMILY_SHEARWATER_PETREL, 5, serial | classic | ble},
    {"Shearwater", "Perdix AI", DC_FAMILY_SHEARWATER_PETREL, 6, ble},
    {"Shearwater", "Nerd 2", DC_FAMILY_SHEARWATER_PETREL, 7, ble},
    {"Shearwater", "Teric", DC_FAMILY_SHEARWATER_PETREL, 8, ble},
    {"Shearwater", "Peregrine", DC_FAMILY_SHEARWATER_PETREL, 9, ble},
    {"Shearwater", "Petrel 3", DC_FAMILY_SHEARWATER_PETREL, 10, ble},
    {"Shearwater", "Perdix 2", DC_FAMILY_SHEARWATER_PETREL, 11, ble},
    {"Shearwater", "Tern", DC_FAMILY_SHEARWATER_PETREL, 12, ble},
    {"Shearwater", "Tern TX", DC_FAMILY_SHEARWATER_PETREL, 12, ble},
    {"Shearwater", "Peregrine TX", DC_FAMILY_SHEARWATER_PETREL, 13, ble},
    {"Shearwater", "Perdix 3", DC_FAMILY_SHEARWATER_PETREL, 14, ble},
};

}  // namespace

extern "C" {

dc_status_t dc_context_new(dc_context_t** context) {
    if (!context) return DC_STATUS_INVALIDARGS;
    *context = new (std::nothrow) dc_context_t{};
    return *context ? DC_STATUS_SUCCESS : DC_STATUS_NOMEMORY;
}

dc_status_t dc_context_free(dc_context_t* context) {
    delete context;
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_descriptor_iterator_new(dc_iterator_t** iterator, dc_context_t*) {
    if (!iterator) return DC_STATUS_INVALIDARGS;
    *iterator = new (std::nothrow) dc_iterator_t{0};
    return *iterator ? DC_STATUS_SUCCESS : DC_STATUS_NOMEMORY;
}

dc_status_t dc_iterator_next(dc_iterator_t* iterator, void* item) {
    if (!iterator || !item) return DC_STATUS_INVALIDARGS;
    if (iterator->next >= std::size(rows)) return DC_STATUS_DONE;
    // The rows are constant; the interface hands them out as plain descriptors all the same.
    *static_cast<dc_descriptor_t**>(item) = const_cast<dc_descriptor_t*>(&rows[iterator->next++]);
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_iterator_free(dc_iterator_t* iterator) {
    delete iterator;
    return DC_STATUS_SUCCESS;
}

dc_family_t dc_descriptor_get_type(const dc_descriptor_t* descriptor) {
    return descriptor ? descriptor->family : DC_FAMILY_NULL;
}

unsigned int dc_descriptor_get_model(const dc_descriptor_t* descriptor) { return descriptor ? descriptor->model : 0; }

const char* dc_descriptor_get_vendor(const dc_descriptor_t* descriptor) {
    return descriptor ? descriptor->vendor : nullptr;
}

const char* dc_descriptor_get_product(const dc_descriptor_t* descriptor) {
    return descriptor ? descriptor->product : nullptr;
}

unsigned int dc_descriptor_get_transports(const dc_descriptor_t* descriptor) {
    return descriptor ? descriptor->transports : 0;
}

void dc_descriptor_free(dc_descriptor_t*) {}

}  // extern "C"
