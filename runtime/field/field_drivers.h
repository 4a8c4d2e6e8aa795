// Registers every field driver the runtime is built with (each driver folder's registration); call once
// at start-up, before the engine starts.
#pragma once

void RegisterFieldDrivers();
