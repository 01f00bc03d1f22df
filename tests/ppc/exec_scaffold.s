# Words the execution tests put around the code under test.
blr
