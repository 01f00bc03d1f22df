; A class whose constant pool names a field of a class that does not exist.
.class public LateSitesMissing
.super java/lang/Object

.method public static get()I
  .limit stack 1
  .limit locals 0
  getstatic LateSitesGone/x I
  ireturn
.end method
