"""The C interface through Python's ctypes: load the library, set a delegate of Python
functions, and walk the facade's refusals and states. Usage: capi_ctypes_test.py LIBTZSDK"""
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1])

ErrorFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_char_p)
StateFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64)
TextFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
VoidFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class Delegate(ctypes.Structure):
    _fields_ = [
        ("user", ctypes.c_void_p),
        ("tzSdkOnError", ErrorFn),
        ("tzSdkOnState", StateFn),
        ("tzSdkOnProjectInfo", TextFn),
        ("tzSdkOnPlayStream", VoidFn),
        ("tzSdkOnStopStream", VoidFn),
        ("tzSdkOnTalkStartWithTalkRes", TextFn),
        ("tzSdkOnTalkEndWithTalkRes", TextFn),
    ]


events = []
callbacks = Delegate(
    None,
    ErrorFn(lambda user, code, message: events.append(f"error {code} {message.decode()}")),
    StateFn(lambda user, state: events.append(f"state {state}")),
    TextFn(lambda user, text: events.append("projectInfo")),
    VoidFn(lambda user: events.append("play")),
    VoidFn(lambda user: events.append("stop")),
    TextFn(lambda user, text: events.append("talkStart")),
    TextFn(lambda user, text: events.append("talkEnd")),
)

lib.OrvTzSdk_shared.restype = ctypes.c_void_p
lib.OrvTzConfig_initWithLogEnable_signature.restype = ctypes.c_void_p
lib.OrvTzConfig_initWithLogEnable_signature.argtypes = [ctypes.c_bool, ctypes.c_char_p]
lib.OrvTzConfig_setHost.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.OrvTzConfig_release.argtypes = [ctypes.c_void_p]
lib.OrvTzSdk_setSdkDelegate.argtypes = [ctypes.c_void_p, ctypes.POINTER(Delegate)]
lib.OrvTzSdk_initSdk.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
lib.OrvTzSdk_initSdk.restype = ctypes.c_bool
lib.OrvTzSdk_innerStartRTC.argtypes = [ctypes.c_void_p]
lib.OrvTzSdk_humanState.argtypes = [ctypes.c_void_p]
lib.OrvTzSdk_humanState.restype = ctypes.c_int64
lib.OrvTzSdk_talkWithContent_callBack.argtypes = [ctypes.c_void_p, ctypes.c_char_p, TextFn, ctypes.c_void_p]
lib.OrvTzSdk_destory.argtypes = [ctypes.c_void_p]
lib.OrvTzSdk_release.argtypes = [ctypes.c_void_p]

sdk = lib.OrvTzSdk_shared()
lib.OrvTzSdk_setSdkDelegate(sdk, ctypes.byref(callbacks))
config = lib.OrvTzConfig_initWithLogEnable_signature(False, "py-signature".encode())
lib.OrvTzConfig_setHost(config, b"127.0.0.1:9")
assert lib.OrvTzSdk_initSdk(sdk, config)
lib.OrvTzConfig_release(config)
never_called = TextFn(lambda user, text: events.append("talk callback"))
lib.OrvTzSdk_talkWithContent_callBack(sdk, "你好".encode(), never_called, None)
lib.OrvTzSdk_innerStartRTC(sdk)
assert lib.OrvTzSdk_humanState(sdk) == 2
lib.OrvTzSdk_destory(sdk)
lib.OrvTzSdk_setSdkDelegate(sdk, None)
lib.OrvTzSdk_release(sdk)

expected = [
    "state 1",
    "error 2 not connect wss",
    "error 2 not connect or show already，projectId=}",
    "state 0",
]
if events != expected:
    print("events:", events)
    sys.exit(1)
print("ctypes walkthrough passed")
