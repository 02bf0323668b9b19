// A library of the layering check needs one source file.
