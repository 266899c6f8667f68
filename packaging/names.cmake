# Names the installed files go by, shared by the install rules and their tests.
set(XR4_APP_ID org.xr4.XR4)
set(XR4_ICON_NAME xr4)
set(XR4_ICON_SIZES 16 24 32 48 64 128 256)
