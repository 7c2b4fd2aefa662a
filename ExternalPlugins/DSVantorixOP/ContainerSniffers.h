#pragma once
// Container sniffers: each opens the file anew, reads a bounded head of it
// and answers whether it looks like its container. A file that cannot be
// read is not of that container; every failure writes one debugger line.

#include <cstdint>

#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"

bool IsTS(const char* path, int32_t* packetSize);
bool IsPS(const char* path);
bool IsMP4(const char* path);
bool IsAVI(const char* path);
bool IsMXFFile(const char* path);
bool IsMKV(const char* path);
bool IsWAV(const char* path);

// The container of the file: the first sniffer that answers, asked in the
// order TS, PS, MP4, AVI, MXF, Matroska, WAV; FT_UNKNOWN when none does.
FileType DetectFileType(const char* path);
