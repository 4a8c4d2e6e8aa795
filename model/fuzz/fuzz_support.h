// What the model's fuzz targets share: a check that stops the run where it fails, the instance registry
// set up once per process, and whether every registry slot is free again.
#pragma once

#include "doc.h"
#include "tag.h"

#include <cstdlib>

inline void Check(bool bCondition) {
    if (!bCondition)
        std::abort();
}

// Sets up the instance registry on the first call of the process.
inline void InitRegistryOnce() {
    static const bool bReady = [] {
        InitInstanceRegistry();
        return true;
    }();
    (void)bReady;
}

inline bool RegistryEmpty() {
    for (int nType : BACNET_REGISTRY_TYPES)
        if (CDoc::CountInstances(nType) != 0)
            return false;
    return true;
}
