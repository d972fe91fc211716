// Removed once the first sound-model class lands.
