; AbstractMethodError as the JVM words it, for a list that implements none of the abstract methods
; of AbstractList, AbstractCollection and Iterator: through the abstract classes (the resolved
; method's class named), through an interface whose method an abstract class declares (the
; selected method named too), and through the class for an interface method of a hierarchy with
; default methods (the JVM's own words for that case).
.class public AbstractListCalls
.super java/util/AbstractList
.implements java/util/Iterator

.method public <init>()V
    aload_0
    invokespecial java/util/AbstractList/<init>()V
    return
.end method

.method static report(Ljava/lang/Throwable;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/Object;)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 2
    new AbstractListCalls
    dup
    invokespecial AbstractListCalls/<init>()V
    astore_1
C1:
    aload_1
    iconst_0
    invokevirtual java/util/AbstractList/get(I)Ljava/lang/Object;
    pop
E1:
    goto C2
H1:
    invokestatic AbstractListCalls/report(Ljava/lang/Throwable;)V
C2:
    aload_1
    invokevirtual AbstractListCalls/size()I
    pop
E2:
    goto C3
H2:
    invokestatic AbstractListCalls/report(Ljava/lang/Throwable;)V
C3:
    aload_1
    invokeinterface java/util/List/size()I 1
    pop
E3:
    goto C4
H3:
    invokestatic AbstractListCalls/report(Ljava/lang/Throwable;)V
C4:
    aload_1
    invokeinterface java/util/Iterator/next()Ljava/lang/Object; 1
    pop
E4:
    goto C5
H4:
    invokestatic AbstractListCalls/report(Ljava/lang/Throwable;)V
C5:
    aload_1
    invokevirtual AbstractListCalls/next()Ljava/lang/Object;
    pop
E5:
    goto Done
H5:
    invokestatic AbstractListCalls/report(Ljava/lang/Throwable;)V
Done:
    return
    .catch java/lang/AbstractMethodError from C1 to E1 using H1
    .catch java/lang/AbstractMethodError from C2 to E2 using H2
    .catch java/lang/AbstractMethodError from C3 to E3 using H3
    .catch java/lang/AbstractMethodError from C4 to E4 using H4
    .catch java/lang/AbstractMethodError from C5 to E5 using H5
.end method
