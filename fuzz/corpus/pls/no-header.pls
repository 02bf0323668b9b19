File1=http://e.org/x
