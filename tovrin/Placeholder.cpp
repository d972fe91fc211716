// Removed once the first parameter class lands.
