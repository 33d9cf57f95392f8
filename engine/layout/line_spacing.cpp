// line_spacing.cpp - not written yet.
