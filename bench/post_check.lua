-- wrk script: every request posts one web receipt (one head, two goods, one payment) to
-- "/check" over a keep-alive connection.
wrk.method = "POST"
wrk.path = "/check"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"head":[{"pos":1,"doc":"B-1","type":0,"mail":"","shop":0,"pwd":"","tax":0,' ..
           '"inn":"","name":""}],' ..
           '"goods":[{"c":"100","n":"Хлеб","q":2,"p":50.5,"d":1,"t":4,"disc":0,"s":101,' ..
           '"m":"","s1":4,"s2":1},' ..
           '{"c":"200","n":"Молоко","q":1,"p":80,"d":1,"t":4,"disc":10,"s":80,"m":"",' ..
           '"s1":4,"s2":1}],' ..
           '"end":[{"cash":181}]}'
