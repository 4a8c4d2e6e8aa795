// Helpers for the library's VARIANT (declared in tessovane.h): building the forms that the library
// hands out and converting what a host passes in, with the rules of the OLE Automation conversions
// (rounding half to even, failure on overflow, VT_BOOL true is -1).
#pragma once

#include "tessovane.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessovane {

inline VARIANT MakeEmptyVariant() {
    VARIANT v{};
    v.vt = VT_EMPTY;
    return v;
}

inline VARIANT MakeR4Variant(float value) {
    VARIANT v = MakeEmptyVariant();
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}

inline VARIANT MakeUI1Variant(uint8_t value) {
    VARIANT v = MakeEmptyVariant();
    v.vt = VT_UI1;
    v.bVal = value;
    return v;
}

inline VARIANT MakeUI4Variant(uint32_t value) {
    VARIANT v = MakeEmptyVariant();
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
}

// The numeric content of a variant: integers exactly, reals as double. VT_EMPTY is 0.
struct VariantNumber {
    enum Kind { Signed, Unsigned, Real } kind;
    int64_t s = 0;
    uint64_t u = 0;
    double r = 0.0;
};

inline bool ReadVariantNumber(const VARIANT& in, VariantNumber& out) {
    switch (in.vt) {
    case VT_EMPTY:
        out = {VariantNumber::Signed, 0};
        return true;
    case VT_I1:
        out = {VariantNumber::Signed, in.cVal};
        return true;
    case VT_I2:
        out = {VariantNumber::Signed, in.iVal};
        return true;
    case VT_I4:
        out = {VariantNumber::Signed, in.lVal};
        return true;
    case VT_INT:
        out = {VariantNumber::Signed, in.intVal};
        return true;
    case VT_I8:
        out = {VariantNumber::Signed, in.llVal};
        return true;
    case VT_BOOL:
        out = {VariantNumber::Signed, in.boolVal ? -1 : 0};
        return true;
    case VT_UI1:
        out = {VariantNumber::Unsigned, 0, in.bVal};
        return true;
    case VT_UI2:
        out = {VariantNumber::Unsigned, 0, in.uiVal};
        return true;
    case VT_UI4:
        out = {VariantNumber::Unsigned, 0, in.ulVal};
        return true;
    case VT_UINT:
        out = {VariantNumber::Unsigned, 0, in.uintVal};
        return true;
    case VT_UI8:
        out = {VariantNumber::Unsigned, 0, in.ullVal};
        return true;
    case VT_R4:
        out = {VariantNumber::Real, 0, 0, in.fltVal};
        return true;
    case VT_R8:
        out = {VariantNumber::Real, 0, 0, in.dblVal};
        return true;
    default:
        return false; // VT_NULL and unknown tags do not convert
    }
}

// VT_R4 form. False for VT_NULL, unknown tags and values beyond the float range.
inline bool VariantToFloat(const VARIANT& in, float& out) {
    VariantNumber n{};
    if (!ReadVariantNumber(in, n))
        return false;
    double d = n.kind == VariantNumber::Real     ? n.r
               : n.kind == VariantNumber::Signed ? static_cast<double>(n.s)
                                                 : static_cast<double>(n.u);
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(d);
    return true;
}

// VT_BOOL form: any nonzero value is true.
inline bool VariantToBool(const VARIANT& in, bool& out) {
    VariantNumber n{};
    if (!ReadVariantNumber(in, n))
        return false;
    out =
        n.kind == VariantNumber::Real ? n.r != 0.0 : (n.kind == VariantNumber::Signed ? n.s != 0 : n.u != 0);
    return true;
}

// VT_UI4 form: 0 .. 4294967295, reals rounded half to even. False on overflow, a NaN or VT_NULL.
inline bool VariantToUInt32(const VARIANT& in, uint32_t& out) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    VariantNumber n{};
    if (!ReadVariantNumber(in, n))
        return false;
    switch (n.kind) {
    case VariantNumber::Real: {
        const double r = std::nearbyint(n.r); // default rounding mode: half to even
        if (!(r >= 0.0 && r <= static_cast<double>(kMax)))
            return false;
        out = static_cast<uint32_t>(r);
        return true;
    }
    case VariantNumber::Signed:
        if (n.s < 0 || n.s > static_cast<int64_t>(kMax))
            return false;
        out = static_cast<uint32_t>(n.s);
        return true;
    case VariantNumber::Unsigned:
        if (n.u > kMax)
            return false;
        out = static_cast<uint32_t>(n.u);
        return true;
    }
    return false;
}

} // namespace tessovane
