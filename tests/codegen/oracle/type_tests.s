# Words of the type-test helpers' calls.
blr
