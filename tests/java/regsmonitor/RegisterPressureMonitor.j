; A monitor exit that raises IllegalMonitorStateException on the slow branch of a method that keeps
; values in many locals there, caught by a compiled caller whose own values live across the call.
.class public RegisterPressureMonitor
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; n <= 0: n + 1 and nothing else; otherwise exits the monitor of o, which it does not hold.
.method public static exitUnowned(Ljava/lang/Object;I)I
    .limit stack 3
    .limit locals 8
    iload_1
    ifgt Slow
    iload_1
    iconst_1
    iadd
    ireturn
Slow:
    iload_1
    iconst_3
    imul
    istore_2
    iload_2
    iload_1
    iadd
    istore_3
    iload_3
    iload_2
    imul
    istore 4
    iload 4
    iload_1
    isub
    istore 5
    iload 5
    iload_3
    ixor
    istore 6
    iload 6
    iload 4
    iadd
    istore 7
    aload_0
    monitorexit
    iload_2
    iload_3
    iadd
    iload 4
    iadd
    iload 5
    iadd
    iload 6
    iadd
    iload 7
    iadd
    ireturn
.end method

; Keeps six values live across the call and catches what it raises.
.method public static caller(Ljava/lang/Object;I)I
    .limit stack 3
    .limit locals 9
    iload_1
    bipush 7
    imul
    istore_2
    iload_1
    bipush 11
    imul
    istore_3
    iload_1
    bipush 60
    ixor
    istore 4
    iload_1
    sipush 1000
    iadd
    istore 5
    iload_1
    iload_1
    imul
    istore 6
    iload_1
    bipush 77
    isub
    istore 7
Start:
    aload_0
    iload_1
    invokestatic RegisterPressureMonitor/exitUnowned(Ljava/lang/Object;I)I
    istore 8
End:
    goto Done
Handler:
    pop
    sipush -12345
    istore 8
Done:
    iload 8
    iload_2
    iadd
    iload_3
    iadd
    iload 4
    iadd
    iload 5
    iadd
    iload 6
    iadd
    iload 7
    iadd
    ireturn
.catch java/lang/IllegalMonitorStateException from Start to End using Handler
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 3
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    astore_1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    iconst_0
    invokestatic RegisterPressureMonitor/exitUnowned(Ljava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    iconst_m1
    istore_2
Loop:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    iload_2
    invokestatic RegisterPressureMonitor/caller(Ljava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    iinc 2 3
    iload_2
    bipush 12
    if_icmplt Loop
    return
.end method
