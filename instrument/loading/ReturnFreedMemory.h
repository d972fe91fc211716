#pragma once

/** Hands the pages that freed heap memory leaves whole back to the system.
    The C library keeps small blocks it is given back (a sound's partials are
    millions of them) for later allocations, so a process that freed a
    large sound's partials still holds their pages, and a sound built next,
    in blocks of its own, comes on top. Takes a few milliseconds for each
    hundred megabytes freed; not for the audio thread. Does nothing where the
    C library has no way to do it, or a sanitizer keeps the heap. */
void returnFreedMemory() noexcept;

/** Hands back to the system the whole pages within [begin, end), memory the
    caller still owns but will not read again: read afterwards, it holds
    zeros. Does nothing where the system has no way to do it. */
void returnPages (const void* begin, const void* end) noexcept;
