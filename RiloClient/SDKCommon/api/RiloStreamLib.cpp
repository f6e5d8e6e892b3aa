// The exported interface: the stream handle, live video and audio, recording.
#include "RiloClientLib.h"

#include "api/CLibModule.h"
#include "Common.h"
#include "session/ModalType.h"
#include "RiloAssert.h"
#include "api/RiloLibHandle.h"
#include "session/CHTTPSCHLive.h"

#include <cstdint>
#include <new>

using rilolib::BadHandle;
using rilolib::Module;

namespace {

// Printed when the modal family is refused or the live session cannot be created; in both cases
// the new object is deleted before any handle exists for it.
const char kCreateFailed[] = "Create Rilo component failed: out of memory!\n";

// Bits of the recording calls' flags argument; flags 0 stands for an AVI recording, which is video
// with audio when audio can be assigned.
enum : int {
    kFlagVideo = 1,
    kFlagAudio = 2,
};

enum : int {
    // Returned when the caller set the audio bit but no audio modal type could be assigned from
    // the settings.
    kNoSuchAudio = -6,
};

// The reserve is handed on in bytes; 64 bits, so it does not wrap at 4 GiB.
static_assert(sizeof(unsigned long) >= sizeof(uint64_t), "the disk reserve needs 64 bits");

// Needs both a live session and an audio modal type derived from the settings snapshot. The render
// callback is installed before StartLiveAudio is called, and a false start gives -1.
int InnerStartAudioStream(CLibModule* h, AudioRenderCallback fn, void* user)
{
    if (!h->m_pLive || !DetermineAssignAudioModalType(h, h->TakeSettings()))
        return -1;
    h->m_pLive->SetAudioCallbackRender(fn, user);
    return h->m_pLive->StartLiveAudio(true) ? 0 : -1;
}

// Flags 0 or with the video bit: video, with audio into the same AVI when
// asked (flags 0 without an audio URL records video only).
int StartVideoRecording(CLibModule* h, const CLibModule::Settings& s, int flags, const char* path,
                        int profile)
{
    // DetermineAssignVideoModalType may rewrite profile through the pointer, and the recorder
    // receives the rewritten value.
    CHTTPSCHLive* live = h->m_pLive.get();
    if (!DetermineAssignVideoModalType(h, s, &profile))
        return -1;
    // Example: flags 0 or 3 try an AVI first. If no audio is assigned, flags 0 falls through to
    // video only, while flags 3 gives kNoSuchAudio. Flags 1 skips straight to StartRecordVideo.
    if (flags == 0 || (flags & kFlagAudio)) {
        if (DetermineAssignAudioModalType(h, s))
            return live->StartRecordAvi(path, true, profile) ? 0 : -1;
        // The audio bit was set explicitly, so a missing audio track is reported rather than
        // silently recording video alone.
        if (flags != 0)
            return kNoSuchAudio;
    }
    return live->StartRecordVideo(path, true, profile) ? 0 : -1;
}

// 1 while the session runs what query asks about; a null handle prints the
// message and gives 0. The query takes no lock: answered from inside the
// handle's callbacks too.
int IsLive(void* hStream, bool (CHTTPSCHLive::*query)())
{
    CLibModule* h = rilolib::ModuleWithoutWait(hStream);
    if (!h) {
        BadHandle(hStream, kDiagOut);
        return 0;
    }
    // A handle without a live session answers 0 without calling query.
    return h->m_pLive && (h->m_pLive.get()->*query)() ? 1 : 0;
}

} // namespace

extern "C" {

// The stream handle.

RILO_CLIENT_API void* RiloCreateStream(unsigned createParam, unsigned modalType)
{
    // Uses nothrow, so running out of memory gives null here instead of throwing across the C
    // interface.
    auto* h = new (std::nothrow) CLibModule(createParam, modalType);
    if (!h) {
        DiagPrint(kDiagOut, "Vorn Lib RiloCreateStream: Out of memory!\n");
        return nullptr;
    }
    if (IsRefusedModalFamily(modalType) || !h->CreateLive()) {
        DiagPrint(kDiagOut, "%s", kCreateFailed);
        delete h;
        return nullptr;
    }
    // Register turns the object into the opaque handle the caller passes back; a null result is
    // reported as out of memory.
    void* handle = rilolib::Register(h);
    if (!handle) {
        DiagPrint(kDiagOut, "Vorn Lib RiloCreateStream: Out of memory!\n");
        return nullptr;
    }
    return handle;
}

RILO_CLIENT_API int RiloDestroyStream(void* hStream)
{
    CLibModule* h = rilolib::Unregister(hStream);
    if (!h)
        return BadHandle(hStream, kDiagOut, "Vorn Lib RiloDestroyStream: Error of parameter!\n");
    // Unknown from here on, so a callback's calls on it are answered at once
    // while the record waits for every callback before anything is freed.
    delete h;
    // The handle is gone from the registry, so any later call with it takes the BadHandle path.
    return 0;
}

RILO_CLIENT_API int RiloSetStreamAddr(void* hStream, const char* host, int port)
{
    return rilolib::SetAddr(hStream, host, port);
}

RILO_CLIENT_API int RiloSetStreamAuth(void* hStream, const char* user, const char* pass,
                                      int authType)
{
    // The member pointer lets the shared helper reach this handle's live session without knowing
    // the handle type.
    return rilolib::SetAuth(hStream, &CLibModule::m_pLive, user, pass, authType);
}

RILO_CLIENT_API int RiloSetStreamAuthData(void* hStream, const char* authorization)
{
    return rilolib::SetAuthData(hStream, &CLibModule::m_pLive, authorization);
}

RILO_CLIENT_API int RiloSetConnectMode(void* hStream, int mode)
{
    return rilolib::SetConnectMode(hStream, &CLibModule::m_pLive, mode);
}

RILO_CLIENT_API int RiloSetAuthMD5Realm(void* hStream, const char* realm)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagOut);
    // Without a live session, the call succeeds but stores nothing.
    if (!h->m_pLive)
        return 0;
    // The realm is kept in the handle's options first; if that is refused, the session is left
    // unchanged and -1 is returned.
    if (!h->SetAuthOption(realm))
        return -1;
    h->m_pLive->SetAuthMD5Realm(realm);
    return 0;
}

RILO_CLIENT_API int RiloSetStreamNotifyMsgHandler(void* hStream, StreamEventHandler handler,
                                                  void* user)
{
    CLibModule* h = rilolib::ModuleWithoutWait(hStream); // stores only
    if (!h)
        return BadHandle(hStream, kDiagOut);
    h->SetStreamNotify(handler, user);
    return 0;
}

// Live video and audio.

RILO_CLIENT_API int RiloStartVideoStreamRenderCB(void* hStream, VideoRenderCallback callback,
                                                 void* user, int, int profile, int flag)
{
    CLibModule* h = Module(hStream);
    // A null callback is reported the same way as a bad handle.
    if (!h || !callback)
        return BadHandle(hStream, kDiagOut);
    CHTTPSCHLive* live = h->m_pLive.get();
    // s is one copy of the settings, so the modal type, authorization and notify handler below all
    // come from the same values.
    const CLibModule::Settings s = h->TakeSettings();
    if (!live || !DetermineAssignVideoModalType(h, s, &profile))
        return -1;
    // Authorization, notify handler and render mode are all given to the session before
    // StartLiveVideo, so the start uses them.
    s.ApplyAuthorization(live);
    live->SetStreamNotifyCB(s.pfnStreamNotify, s.pStreamNotifyUser);
    live->SetCallbackRenderMode(true, callback, user);
    if (!live->StartLiveVideo(true, profile, flag != 0))
        return -1;
    // The profile, possibly adjusted by DetermineAssignVideoModalType, is stored only after the
    // start succeeded.
    h->SetProfileID(profile);
    return 0;
}

RILO_CLIENT_API int RiloStopVideoStream(void* hStream)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagOut);
    if (h->m_pLive)
        h->m_pLive->StopLiveVideo();
    // The profile is cleared even when there is no live session.
    h->SetProfileID(0);
    return 0;
}

RILO_CLIENT_API int RiloStartAudioStreamRenderCB(void* hStream, AudioRenderCallback callback,
                                                 void* user)
{
    CLibModule* h = Module(hStream);
    if (!h || !callback)
        return BadHandle(hStream, kDiagOut);
    return InnerStartAudioStream(h, callback, user);
}

RILO_CLIENT_API int RiloStopAudioStream(void* hStream)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagOut);
    // Unlike RiloStopVideoStream, a missing live session is an error here.
    if (!h->m_pLive)
        return -1;
    h->m_pLive->StopLiveAudio();
    return 0;
}

RILO_CLIENT_API int RiloIsVideoStream(void* hStream)
{
    return IsLive(hStream, &CHTTPSCHLive::IsLiveVideo);
}

RILO_CLIENT_API int RiloIsAudioStream(void* hStream)
{
    return IsLive(hStream, &CHTTPSCHLive::IsLiveAudio);
}

// Recording: a bad handle is reported on standard error.

RILO_CLIENT_API int RiloSetRecordingInterval(void* hStream, int kind, int value)
{
    CLibModule* h = rilolib::ModuleWithoutWait(hStream); // stores only
    if (!h)
        return BadHandle(hStream, kDiagErr);
    h->SetRecordingInterval(kind, value);
    return 0;
}

RILO_CLIENT_API int RiloStartRecordingStreamIn(void* hStream, int flags, const char* path,
                                               int profile)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagErr);
    CHTTPSCHLive* live = h->m_pLive.get();
    if (!live)
        return -1;
    RILO_ASSERT(path != NULL);
    // Authorization, notify handler and interval are pushed to the session before any recording
    // starts. The session's setter takes value before kind, the reverse of
    // RiloSetRecordingInterval.
    const CLibModule::Settings s = h->TakeSettings();
    s.ApplyAuthorization(live);
    live->SetStreamNotifyCB(s.pfnStreamNotify, s.pStreamNotifyUser);
    live->SetRecordingInterval(s.nRecIntervalValue, s.nRecIntervalKind);
    // Flags 0 or any value with the video bit go to the video path, which may produce an AVI. The
    // audio bit alone records audio only. Any other value, such as 4, gives -1.
    if (flags == 0 || (flags & kFlagVideo))
        return StartVideoRecording(h, s, flags, path, profile);
    if (flags & kFlagAudio) {
        if (!DetermineAssignAudioModalType(h, s))
            return kNoSuchAudio;
        return live->StartRecordAudio(path, true, true) ? 0 : -1;
    }
    return -1;
}

RILO_CLIENT_API int RiloStopRecordingStreamIn(void* hStream, int flags)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagErr);
    CHTTPSCHLive* live = h->m_pLive.get();
    if (!live)
        return -1;
    // Flags 0 stops only an AVI recording; separate video or audio recordings keep running.
    if (flags == 0) {
        if (live->IsRecordAvi())
            live->StopRecorder();
        return 0;
    }
    // Both bits may be set: flags 3 stops the video and the audio recorder.
    if (flags & kFlagVideo)
        live->StopRecordVideo();
    if (flags & kFlagAudio)
        live->StopRecordAudio();
    return 0;
}

RILO_CLIENT_API int RiloIsOnRecordingStreamIn(void* hStream, int flags, int* on)
{
    CLibModule* h = Module(hStream);
    if (!h || !on)
        return BadHandle(hStream, kDiagErr);
    CHTTPSCHLive* live = h->m_pLive.get();
    // *on is cleared so the caller never reads a stale value after the -1.
    if (!live) {
        *on = 0;
        return -1;
    }
    // Flags 0 asks about the AVI only. Otherwise *on is 1 when any requested kind records: flags 3
    // with only audio running gives 1.
    if (flags == 0)
        *on = live->IsRecordAvi() ? 1 : 0;
    else
        *on = ((flags & kFlagVideo) && live->IsRecordVideo()) ||
              ((flags & kFlagAudio) && live->IsRecordAudio());
    return 0;
}

RILO_CLIENT_API int RiloReserveDiskFreeSpace(void* hStream, unsigned mebibytes)
{
    CLibModule* h = Module(hStream);
    if (!h)
        return BadHandle(hStream, kDiagErr);
    if (!h->m_pLive) {
        DiagPrint(kDiagErr, "[RiloReserveDiskFreeSpace]: no stream is created.!\r\n");
        return -1;
    }
    // The value is widened before the shift, so 5000 MiB becomes 5000 << 20 = 5242880000 bytes
    // without wrapping.
    h->m_pLive->SetLimitSpace(static_cast<unsigned long>(mebibytes) << 20);
    return 0;
}

} // extern "C"
