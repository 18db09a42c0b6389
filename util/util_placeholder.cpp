// Utilities of the access-control and installation subsystem live here.
