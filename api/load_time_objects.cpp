// Process-wide objects created when the DLL is loaded (DLL only, never in
// the static library, so a test executable starts logging only when it asks).
