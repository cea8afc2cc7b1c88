#pragma once
// The window's re-entry flags use the application's scoped guard.
#include "platform/scoped_flag.h"
