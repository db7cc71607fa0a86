// Placeholder translation unit for an object library without sources.
