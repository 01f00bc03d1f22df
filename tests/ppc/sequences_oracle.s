# Words of the sequence tests.
bge 7,.+4
blt 7,.+4
