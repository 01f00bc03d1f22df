# Words of the floating-point execution tests besides the code under test.
mffs 4
