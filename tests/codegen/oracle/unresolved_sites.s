# Words of unresolved-site stubs: the sites' calls of their stubs, the stubs' calls of routine 24
# (at 0x1000 from the start of the code) and their branches back to the sites.
bl .+192
bl .+152
bl .+84
bl .+24
bl .+4012
bl .+3976
bl .+3940
bl .+3904
b .-24
b .-84
b .-152
b .-192
