// The driver registry and the one mapping of field results to quality and device status.
#include "field_driver.h"

#include "tag.h" // QUALITY_GOOD, QUALITY_BAD

#include <map>
#include <mutex>

namespace {

// Every access to factories below is made with lock held; a name maps to at most one factory.
struct CRegistry {
    std::mutex lock;
    std::map<std::string, FieldDriverFactory> factories;
};

// The function-local static is built on the first call, so a registration made during another
// file's static initialisation still finds a constructed map.
CRegistry& Registry() {
    static CRegistry registry;
    return registry;
}

} // namespace

// Returns string literals, so callers may keep the pointer and must not free it.
const char* FieldResultName(EFieldResult result) {
    switch (result) {
    case EFieldResult::Ok:
        return "ok";
    case EFieldResult::Timeout:
        return "no answer";
    case EFieldResult::BadAnswer:
        return "garbled answer";
    case EFieldResult::IllegalAddress:
        return "illegal address";
    case EFieldResult::Refused:
        return "refused";
    case EFieldResult::NotSupported:
        return "not supported";
    case EFieldResult::PortLost:
        return "port lost";
    case EFieldResult::NotOpen:
        return "not connected";
    }
    return "unknown";
}

// The braces fill nQuality, bAnswered, bReopen in that order: Timeout gives Bad, false, false, so
// the device counts as silent while the line stays open.
CFieldOutcome FieldOutcome(EFieldResult result) {
    switch (result) {
    case EFieldResult::Ok:
        return {QUALITY_GOOD, true, false};
    case EFieldResult::IllegalAddress: // the device answered: it is there, the register is not
    case EFieldResult::Refused:
    case EFieldResult::NotSupported:
    case EFieldResult::BadAnswer: // something answered, garbled on the line: this read is lost
        return {QUALITY_BAD, true, false};
    case EFieldResult::Timeout:
        return {QUALITY_BAD, false, false};
    case EFieldResult::PortLost:
    case EFieldResult::NotOpen:
        return {QUALITY_BAD, false, true};
    }
    // Reached only by a value outside the enumerators, which is treated like Timeout.
    return {QUALITY_BAD, false, false};
}

// Registering a name again replaces its earlier factory.
void RegisterFieldDriver(const std::string& strPluginName, FieldDriverFactory factory) {
    CRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.factories[strPluginName] = std::move(factory);
}

// The factory runs with the non-recursive registry lock held, so it must not call any of these
// registry functions, or it would deadlock.
std::unique_ptr<CFieldDriver> MakeFieldDriver(const std::string& strPluginName) {
    CRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.factories.find(strPluginName);
    return it == registry.factories.end() ? nullptr : it->second();
}

bool HasFieldDriver(const std::string& strPluginName) {
    CRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    return registry.factories.count(strPluginName) != 0;
}
