// The audio library's interface: decoding from memory, mixing and sound output.
// Every call comes from the main thread; the device callback mixes on its own thread.
#pragma once

#include <cstdint>

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HSTREAM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Version 2.4, in the high 16 bits of BASS_GetVersion().
#define BASSVERSION 0x204

// Devices for BASS_Init: -1 is the default output, 0 a device that plays nothing
// but keeps time like a real one (for exact tests and benchmarks).
#define BASS_DEVICE_DEFAULT (-1)
#define BASS_DEVICE_NOSOUND 0

// BASS_StreamCreateFile flags: a decode-only stream is never played, only read
// with BASS_ChannelGetData.
#define BASS_STREAM_DECODE 0x200000

// BASS_ChannelIsActive results.
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

// BASS_ChannelSetAttribute attributes.
#define BASS_ATTRIB_VOL 2

// BASS_ChannelGetData length flags: the buffer is 32-bit float stereo at the output rate.
#define BASS_DATA_FLOAT 0x40000000

DWORD BASS_GetVersion();
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *dsguid);
BOOL BASS_Free();

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);

// Decode-only streams: reads up to `length` bytes of 32-bit float stereo frames at
// the output rate into `buffer`; returns the bytes written, or (DWORD)-1 at the end
// of the stream or for a handle that is not a decode-only stream. The data comes at the
// stream's volume (BASS_ATTRIB_VOL), as it would be mixed.
DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length);
