// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

inline constexpr const char* denoising_module = VELVANE_DENOISING_PATH;
inline constexpr const char* tessfold_module = VELVANE_TESSFOLD_PATH;
inline constexpr const char* velvane_host = VELVANE_HOST_PATH;
inline constexpr const char* source_dir = VELVANE_SOURCE_DIR;
