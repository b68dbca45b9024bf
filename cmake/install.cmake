# Install rules and the Debian package: programs, data files, desktop entry, man pages.
