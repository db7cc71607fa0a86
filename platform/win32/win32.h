// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows dialog services: the platform's own headers on Windows, the
// in-memory dialog engine elsewhere.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#else
#include "platform/win32/dialog_layer.h"
#endif
