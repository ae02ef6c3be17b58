// Placeholder until the audio library lands.
#include "Bass.h"
DWORD BASS_GetVersion() { return 0x02040000; }
BOOL BASS_Init(int, DWORD, DWORD, void *, const void *) { return FALSE; }
BOOL BASS_Free() { return TRUE; }
HSTREAM BASS_StreamCreateFile(BOOL, const void *, QWORD, QWORD, DWORD) { return 0; }
BOOL BASS_StreamFree(HSTREAM) { return FALSE; }
BOOL BASS_ChannelPlay(DWORD, BOOL) { return FALSE; }
BOOL BASS_ChannelPause(DWORD) { return FALSE; }
BOOL BASS_ChannelStop(DWORD) { return FALSE; }
DWORD BASS_ChannelIsActive(DWORD) { return 0; }
BOOL BASS_ChannelSetAttribute(DWORD, DWORD, float) { return FALSE; }
DWORD BASS_ChannelGetData(DWORD, void *, DWORD) { return DWORD(-1); }
