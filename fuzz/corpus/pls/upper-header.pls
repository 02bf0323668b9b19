[PLAYLIST]
file1=http://e.org/x?a=b=c
